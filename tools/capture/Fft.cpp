/*
 * Puts the elements in bit-reversed order, then merges neighbouring transforms of length 2, 4, 8
 * and so on up to n.
 */
#include "Fft.h"

#include <cmath>
#include <utility>

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;
}

void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    // j counts along with i but with its bits reversed: for n = 8, index 1 (001) trades places
    // with 4 (100). Swapping only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}
} // namespace capture
