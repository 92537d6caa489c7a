#pragma once

#include <cstddef>

// Five-point Lagrange interpolation over a ring of the last five samples, written to give
// bit-identical results to juce::LagrangeInterpolator (whose traits JUCE 7 keeps private).
// index is the ring slot that will be written next, i.e. the oldest of the five samples; each
// interpolated point lies `offset` (0..1) past the third-oldest sample.
namespace quillfen_sound::lagrange
{
namespace detail
{
// Four lanes of single precision; GCC and Clang lower it to SSE or NEON, or to scalars.
typedef float Lanes __attribute__((vector_size(16)));
constexpr int laneCount = 4;

template <int k, typename T> inline T coefficient(T input, T offset) noexcept
{
    // Same product order and float constants as JUCE's helper, so rounding matches too.
    if constexpr (k != 0)
        input *= (-2.0f - offset) * (1.0f / static_cast<float>(0 - k));
    if constexpr (k != 1)
        input *= (-1.0f - offset) * (1.0f / static_cast<float>(1 - k));
    if constexpr (k != 2)
        input *= (0.0f - offset) * (1.0f / static_cast<float>(2 - k));
    if constexpr (k != 3)
        input *= (1.0f - offset) * (1.0f / static_cast<float>(3 - k));
    if constexpr (k != 4)
        input *= (2.0f - offset) * (1.0f / static_cast<float>(4 - k));
    return input;
}

// The interpolated point `offset` past w[2], from five consecutive samples w[0..4], oldest first.
template <typename T> inline T valueOfWindow(const T (&w)[5], T offset) noexcept
{
    T result = {};
    result += coefficient<0>(w[0], offset);
    result += coefficient<1>(w[1], offset);
    result += coefficient<2>(w[2], offset);
    result += coefficient<3>(w[3], offset);
    result += coefficient<4>(w[4], offset);
    return result;
}
} // namespace detail

// Reads a stream of source samples at a fractional rate: writes `count` outputs, each `step` source
// samples after the last, pushing source samples into the ring as the phase passes them. The ring,
// its next slot and the phase carry across calls, so a stream can be read in pieces of any length.
// Returns how many source samples were pushed.
//
// Works in pieces: a scalar pass walks the phase exactly as a sample-by-sample reader would and
// notes where each point's five samples begin and its offset; the interpolation then runs four
// points at a time, each lane with the scalar arithmetic, so every result is the same bit for bit.
inline std::size_t read(float* ring, int& index, double& phase, const float* source, float* dest, int count,
                        double step) noexcept
{
    using detail::laneCount;
    using detail::Lanes;
    constexpr int piece = 64;
    int starts[piece];
    float offsets[piece];

    std::size_t taken = 0;
    for (int first = 0; first < count; first += piece)
    {
        const int len = count - first < piece ? count - first : piece;
        // The samples before this piece, oldest first, then the piece's first source samples:
        // the windows of the points that still reach back into the ring.
        float early[10];
        for (int j = 0; j < 5; ++j)
            early[j] = ring[(index + j) % 5];
        const std::size_t base = taken;

        // The phase walk, in locals: the ring is filled once the piece's pushes are known.
        double p = phase;
        int pushed = 0;
        for (int k = 0; k < len; ++k)
        {
            while (p >= 1.0)
            {
                ++pushed;
                p -= 1.0;
            }
            starts[k] = pushed;
            offsets[k] = static_cast<float>(p);
            p += step;
        }
        phase = p;
        taken += static_cast<std::size_t>(pushed);
        for (int j = pushed > 5 ? pushed - 5 : 0; j < pushed; ++j)
            ring[(index + j) % 5] = source[base + static_cast<std::size_t>(j)];
        index = (index + pushed) % 5;
        for (int j = 0; j < 5 && j < pushed; ++j)
            early[5 + j] = source[base + static_cast<std::size_t>(j)];

        // Point k's window starts `starts[k]` samples into [ring..., source from base...].
        const auto window = [&](int k) noexcept {
            return starts[k] >= 5 ? source + base + static_cast<std::size_t>(starts[k] - 5)
                                  : early + starts[k];
        };

        int k = 0;
        for (; k + laneCount <= len; k += laneCount)
        {
            const float* w[laneCount] = {window(k), window(k + 1), window(k + 2), window(k + 3)};
            Lanes v[5];
            for (int j = 0; j < 5; ++j)
                v[j] = Lanes{w[0][j], w[1][j], w[2][j], w[3][j]};
            const Lanes offset = {offsets[k], offsets[k + 1], offsets[k + 2], offsets[k + 3]};
            const Lanes result = detail::valueOfWindow(v, offset);
            for (int lane = 0; lane < laneCount; ++lane)
                dest[first + k + lane] = result[lane];
        }
        for (; k < len; ++k)
        {
            const float* w = window(k);
            const float v[5] = {w[0], w[1], w[2], w[3], w[4]};
            dest[first + k] = detail::valueOfWindow(v, offsets[k]);
        }
    }
    return taken;
}
} // namespace quillfen_sound::lagrange
