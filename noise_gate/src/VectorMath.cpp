#include "noise_gate/VectorMath.h"

#include <array>
#include <cstdint>
#include <cstring>

// The loops are bound by arithmetic throughput, so each is built three times: for the baseline,
// for AVX2 (twice as wide) and for AVX-512 (four times), and the widest the CPU has is picked
// when the library loads. Contraction stays off, so every build gives the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define GATE_WIDE_BUILDS 1
#endif

namespace dsp::noise_gate::vector_math
{
namespace
{
std::uint64_t bitsOf(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double fromBits(std::uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// ln 2 in two parts: the first has enough trailing zero bits that k * ln2Hi is exact for every
// exponent k a double has, the second carries the rest.
constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;

// c[0] + x (c[1] + x (c[2] + ...)); a loop of fixed length that the compiler unrolls.
template <std::size_t N> double horner(const std::array<double, N>& c, double x)
{
    double p = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;)
        p = c[i] + x * p;
    return p;
}

// (atanh(s) / s - 1) / s^2 = 1/3 + s^2/5 + s^4/7 + ...
constexpr std::array<double, 10> atanhSeries = {1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11,
                                                1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21};

// 1/n! for n = 0..13
constexpr std::array<double, 14> expSeries = []
{
    std::array<double, 14> c{};
    c[0] = 1.0;
    for (std::size_t n = 1; n < c.size(); ++n)
        c[n] = c[n - 1] / static_cast<double>(n);
    return c;
}();

inline __attribute__((always_inline)) void logLoop(const double* in, double* out, std::size_t count)
{
    // x = 2^k * z with z in [sqrt(1/2), sqrt(2)), then ln z = 2 atanh(s) with s = (z - 1) / (z + 1),
    // |s| <= 0.172: the series 2 (s + s^3/3 + s^5/5 + ...) is below a last bit after s^21.
    constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdULL;
    // Adding 2^62 keeps the difference positive, so a logical shift gives k + 1024.
    constexpr std::uint64_t bias = 1ULL << 62;
    // An integer below 2^52 ored into the mantissa of 2^52 is that integer plus 2^52, exactly.
    constexpr std::uint64_t twoTo52Bits = 0x4330000000000000ULL;
    constexpr double twoTo52 = 4503599627370496.0;
    for (std::size_t n = 0; n < count; ++n)
    {
        const std::uint64_t ix = bitsOf(in[n]);
        const std::uint64_t kPlus1024 = (ix - sqrtHalfBits + bias) >> 52;
        const double z = fromBits(ix - (kPlus1024 << 52) + bias);
        const double k = fromBits(twoTo52Bits | kPlus1024) - (twoTo52 + 1024.0);

        const double f = z - 1.0; // exact: z is within a factor of two of 1
        const double s = f / (2.0 + f);
        const double s2 = s * s;
        const double lnZ = 2.0 * s + 2.0 * s * (s2 * horner(atanhSeries, s2));
        out[n] = k * ln2Hi + (k * ln2Lo + lnZ);
    }
}

inline __attribute__((always_inline)) void expLoop(const double* in, double* out, std::size_t count)
{
    // e^y = 2^k * e^r with k = round(y / ln 2) and |r| <= ln 2 / 2 (a hair more where the rounding
    // of y / ln 2 ties): the Taylor series to r^13 is below a last bit there.
    constexpr double invLn2 = 1.44269504088896338700e+00;
    // Adding 1.5 * 2^52 rounds to an integer, which then sits in the low bits of the sum.
    constexpr double shifter = 6755399441055744.0;
    constexpr std::uint64_t shifterBits = 0x4338000000000000ULL;
    for (std::size_t n = 0; n < count; ++n)
    {
        // Below -708 the result would leave the normal numbers: it is 0. A NaN fails the compare
        // and lands there too.
        const bool underflows = !(in[n] >= -708.0);
        const double low = underflows ? -708.0 : in[n];
        const double y = low < 700.0 ? low : 700.0;
        const double t = y * invLn2 + shifter;
        const double k = t - shifter;
        const double r = (y - k * ln2Hi) - k * ln2Lo;
        const double p = horner(expSeries, r);
        const std::uint64_t biasedK = bitsOf(t) - shifterBits + 1023;
        out[n] = underflows ? 0.0 : p * fromBits(biasedK << 52);
    }
}

template <typename Takes>
inline __attribute__((always_inline)) std::size_t recursionLoop(const double (&columns)[9][8], double& state,
                                                                const double* in, double* out,
                                                                std::size_t blocks, const Takes& takes)
{
    typedef double Lanes __attribute__((vector_size(64)));
    Lanes c[9];
    for (std::size_t j = 0; j < 9; ++j)
        std::memcpy(&c[j], columns[j], sizeof(Lanes));
    // Every block first, the one recursion left waiting once per block; then a check of the
    // values on whole vectors (a count per lane, so that no sum is reordered), and only where it
    // fails a search for the first block with a value refused (those after it started from a
    // wrong value, so they do not count either). The checks stay plain compares: written on
    // vector types in an inlined helper, compares are split into scalar ones.
    const double first = state;
    double p = first;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        const double* u = in + 8 * b;
        Lanes v = u[0] * c[0];
        for (std::size_t j = 1; j < 8; ++j)
            v += u[j] * c[j];
        v += p * c[8];
        std::memcpy(out + 8 * b, &v, sizeof v);
        p = v[7];
    }
    if (blocks == 0)
        return 0;
    bool firstTaken = takes(first, out[0], in[0]);
    for (std::size_t i = 1; i < 8; ++i)
        firstTaken = firstTaken && takes(out[i - 1], out[i], in[i]);
    if (!firstTaken)
        return 0;
    double refused[8] = {};
    for (std::size_t b = 1; b < blocks; ++b)
        for (std::size_t i = 0; i < 8; ++i)
            refused[i] += takes(out[8 * b + i - 1], out[8 * b + i], in[8 * b + i]) ? 0.0 : 1.0;
    double anyRefused = 0.0;
    for (const double r : refused)
        anyRefused += r;
    if (anyRefused == 0.0)
    {
        state = p;
        return blocks;
    }
    std::size_t n = 8;
    while (takes(out[n - 1], out[n], in[n]))
        ++n;
    const std::size_t good = n / 8;
    state = out[8 * good - 1];
    return good;
}

using Loop = void (*)(const double*, double*, std::size_t);
template <typename Takes>
using RecursionLoop = std::size_t (*)(const double (&)[9][8], double&, const double*, double*, std::size_t,
                                      const Takes&);

void logBaseline(const double* in, double* out, std::size_t count)
{
    logLoop(in, out, count);
}
void expBaseline(const double* in, double* out, std::size_t count)
{
    expLoop(in, out, count);
}
template <typename Takes>
std::size_t recursionBaseline(const double (&columns)[9][8], double& state, const double* in, double* out,
                              std::size_t blocks, const Takes& takes)
{
    return recursionLoop(columns, state, in, out, blocks, takes);
}
#ifdef GATE_WIDE_BUILDS
#define GATE_AVX2 __attribute__((target("avx2")))
#define GATE_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,prefer-vector-width=512")))
GATE_AVX2 void logAvx2(const double* in, double* out, std::size_t count)
{
    logLoop(in, out, count);
}
GATE_AVX2 void expAvx2(const double* in, double* out, std::size_t count)
{
    expLoop(in, out, count);
}
template <typename Takes>
GATE_AVX2 std::size_t recursionAvx2(const double (&columns)[9][8], double& state, const double* in,
                                    double* out, std::size_t blocks, const Takes& takes)
{
    return recursionLoop(columns, state, in, out, blocks, takes);
}
template <typename Takes>
GATE_AVX512 std::size_t recursionAvx512(const double (&columns)[9][8], double& state, const double* in,
                                        double* out, std::size_t blocks, const Takes& takes)
{
    return recursionLoop(columns, state, in, out, blocks, takes);
}
GATE_AVX512 void logAvx512(const double* in, double* out, std::size_t count)
{
    logLoop(in, out, count);
}
GATE_AVX512 void expAvx512(const double* in, double* out, std::size_t count)
{
    expLoop(in, out, count);
}
#endif

struct Loops
{
    Loop log;
    Loop exp;
    RecursionLoop<Bounds> bounded;
    RecursionLoop<HalfWay> halfWay;
};

Loops widest()
{
#ifdef GATE_WIDE_BUILDS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return {logAvx512, expAvx512, recursionAvx512<Bounds>, recursionAvx512<HalfWay>};
    if (__builtin_cpu_supports("avx2"))
        return {logAvx2, expAvx2, recursionAvx2<Bounds>, recursionAvx2<HalfWay>};
#endif
    return {logBaseline, expBaseline, recursionBaseline<Bounds>, recursionBaseline<HalfWay>};
}

// Chosen while the library loads, long before any audio thread asks.
const Loops loops = widest();
} // namespace

void Log(const double* in, double* out, std::size_t count)
{
    loops.log(in, out, count);
}

void Exp(const double* in, double* out, std::size_t count)
{
    loops.exp(in, out, count);
}

std::size_t BlockRecursion(const double (&columns)[9][8], double& state, const double* in, double* out,
                           std::size_t blocks, const Bounds& takes)
{
    return loops.bounded(columns, state, in, out, blocks, takes);
}

std::size_t BlockRecursion(const double (&columns)[9][8], double& state, const double* in, double* out,
                           std::size_t blocks, const HalfWay& takes)
{
    return loops.halfWay(columns, state, in, out, blocks, takes);
}
} // namespace dsp::noise_gate::vector_math
