#pragma once

#include <array>
#include <cmath>

// One biquad section in transposed direct form II. Coefficients arrive in the order of
// juce::dsp::IIR::ArrayCoefficients (b0, b1, b2, a0, a1, a2) and are normalised by a0. The
// arithmetic is juce::dsp::IIR::Filter's second-order step, so results are bit-identical to it.
// Single precision serves filters far above the bass (the resampling island's); a section whose
// poles sit near 1 (a shelf or a high-pass in the bass) needs double: in float, its rounding
// noise comes out around 70 dB under the signal, and a last-bit change at its input moves its
// output by as much.
// b0 b1 b2 a0 a1 a2 (juce::dsp::IIR's order) divided by a0 into b0 b1 b2 a1 a2; a zero a0 counts
// as 1. False, with n unspecified, when any of them is not finite.
template <typename Sample> bool normalisedDesign(const std::array<Sample, 6>& c, Sample (&n)[5]) noexcept
{
    const Sample a0 = c[3] == Sample(0) ? Sample(1) : c[3];
    const Sample q[5] = {c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0};
    for (int k = 0; k < 5; ++k)
    {
        if (!std::isfinite(q[k]))
            return false;
        n[k] = q[k];
    }
    return true;
}

template <typename Sample> struct RBJBiquadOf
{
    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Sample s1 = 0, s2 = 0;

    void setCoefficients(const std::array<Sample, 6>& c) noexcept
    {
        Sample n[5];
        if (!normalisedDesign(c, n))
            return; // keep the last good design rather than take a broken one
        b0 = n[0];
        b1 = n[1];
        b2 = n[2];
        a1 = n[3];
        a2 = n[4];
    }

    void reset() noexcept { s1 = s2 = 0; }

    // The running state alone: a copy run over a block hands its state back, and two channels
    // whose states are equal give equal output for equal input.
    void takeStateFrom(const RBJBiquadOf& other) noexcept
    {
        s1 = other.s1;
        s2 = other.s2;
    }
    bool sameStateAs(const RBJBiquadOf& other) const noexcept { return s1 == other.s1 && s2 == other.s2; }

    Sample process(Sample x) noexcept
    {
        const Sample y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Filters a block in place. Works on a copy: the compiler cannot keep the state in registers
    // while it stores through a pointer that might point at it.
    void process(Sample* data, int numSamples) noexcept
    {
        RBJBiquadOf f = *this;
        for (int i = 0; i < numSamples; ++i)
            data[i] = f.process(data[i]);
        takeStateFrom(f);
    }

    // True when the section passes its input through unchanged: a flat design (numerator equal to
    // the denominator, as a shelf or a peak at 0 dB) whose state is at rest. Running it would add
    // only rounding noise some 200 dB under the signal, so it can be skipped (with its state
    // cleared). A section just turned flat still rings out what its state holds, so it keeps
    // running until that has died away.
    bool passesThrough() const noexcept
    {
        constexpr Sample rest = Sample(1e-10);
        return b0 == Sample(1) && b1 == a1 && b2 == a2 && std::abs(s1) <= rest && std::abs(s2) <= rest;
    }

    // A state that overflowed or went NaN would stay so for good: start again from silence.
    // Checked once per block, so it costs nothing on normal audio. Returns true when it reset.
    bool recoverIfBroken() noexcept
    {
        if (std::isfinite(s1) && std::isfinite(s2))
            return false;
        reset();
        return true;
    }
};

using RBJBiquad = RBJBiquadOf<float>;
