/*
 * Changes a signal's sample rate by evaluating a windowed sinc around each output sample's
 * position in the input.
 */
#include "Resample.h"

#include <algorithm>
#include <cmath>

namespace capture
{
std::vector<float> resample(const std::vector<float>& x, double fromRate, double toRate)
{
    constexpr int halfTaps = 32;
    constexpr double pi = 3.14159265358979323846;
    const double ratio = toRate / fromRate;
    // Going down, the cut-off follows the lower rate: 96 to 48 kHz gives 0.475.
    const double cutoff = 0.95 * std::min(1.0, ratio); // in units of the input's Nyquist
    const auto n = static_cast<std::size_t>(std::floor(static_cast<double>(x.size()) * ratio));
    std::vector<float> y(n);
    // A lower cut-off stretches the kernel: 0.475 reaches 67.4 input samples each way.
    const double reach = halfTaps / cutoff;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double centre = static_cast<double>(i) / ratio;
        const auto first = static_cast<long>(std::ceil(centre - reach));
        const auto last = static_cast<long>(std::floor(centre + reach));
        double sum = 0.0;
        // Samples beyond either end count as zero, so the edges fade.
        for (long k = std::max(0L, first); k <= std::min(static_cast<long>(x.size()) - 1, last); ++k)
        {
            const double u = (static_cast<double>(k) - centre) * cutoff;
            const double sinc = u == 0.0 ? 1.0 : std::sin(pi * u) / (pi * u);
            const double window = 0.5 + 0.5 * std::cos(pi * u / halfTaps); // Hann over +-halfTaps
            // The cutoff factor keeps the gain near one as the kernel widens.
            sum += x[static_cast<std::size_t>(k)] * cutoff * sinc * window;
        }
        y[i] = static_cast<float>(sum);
    }
    return y;
}
} // namespace capture
