#pragma once

#include <cstddef>

// Five-point Lagrange interpolation over a ring of the last five samples, written to give
// bit-identical results to juce::LagrangeInterpolator (whose traits JUCE 7 keeps private).
// index is the ring slot that will be written next, i.e. the oldest of the five samples; the
// interpolated point lies `offset` (0..1) past the third-oldest sample.
namespace quillfen_sound::lagrange
{
namespace detail
{
template <int k> inline float coefficient(float input, float offset) noexcept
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
} // namespace detail

// Inlined into the read loop: a call per sample was a tenth of the processor's time.
[[gnu::always_inline]] inline float valueAtOffset(const float* ring, float offset, int index) noexcept
{
    float result = 0.0f;
    result += detail::coefficient<0>(ring[index], offset);
    if (++index == 5)
        index = 0;
    result += detail::coefficient<1>(ring[index], offset);
    if (++index == 5)
        index = 0;
    result += detail::coefficient<2>(ring[index], offset);
    if (++index == 5)
        index = 0;
    result += detail::coefficient<3>(ring[index], offset);
    if (++index == 5)
        index = 0;
    result += detail::coefficient<4>(ring[index], offset);
    return result;
}

// Reads a stream of source samples at a fractional rate: writes `count` outputs, each `step` source
// samples after the last, pushing source samples into the ring as the phase passes them. The ring,
// its next slot and the phase carry across calls, so a stream can be read in pieces of any length.
// Returns how many source samples were pushed.
inline std::size_t read(float* ring, int& index, double& phase, const float* source, float* dest, int count,
                        double step) noexcept
{
    std::size_t taken = 0;
    for (int k = 0; k < count; ++k)
    {
        while (phase >= 1.0)
        {
            ring[index] = source[taken++];
            if (++index == 5)
                index = 0;
            phase -= 1.0;
        }
        dest[k] = valueAtOffset(ring, static_cast<float>(phase), index);
        phase += step;
    }
    return taken;
}
} // namespace quillfen_sound::lagrange
