#pragma once

#include <array>
#include <cmath>

// One biquad section in transposed direct form II, single precision. Coefficients arrive in the
// order of juce::dsp::IIR::ArrayCoefficients (b0, b1, b2, a0, a1, a2) and are normalised by a0.
// The arithmetic is juce::dsp::IIR::Filter's second-order step, so results are bit-identical.
struct RBJBiquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    void setCoefficients(const std::array<float, 6>& c) noexcept
    {
        const float a0 = c[3] == 0.0f ? 1.0f : c[3];
        const float n[5] = {c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0};
        for (const float v : n)
            if (!std::isfinite(v))
                return; // keep the last good design rather than take a broken one
        b0 = n[0];
        b1 = n[1];
        b2 = n[2];
        a1 = n[3];
        a2 = n[4];
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    // The running state alone: a copy run over a block hands its state back, and two channels
    // whose states are equal give equal output for equal input.
    void takeStateFrom(const RBJBiquad& other) noexcept
    {
        s1 = other.s1;
        s2 = other.s2;
    }
    bool sameStateAs(const RBJBiquad& other) const noexcept { return s1 == other.s1 && s2 == other.s2; }

    float process(float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Filters a block in place. Works on a copy: the compiler cannot keep the state in registers
    // while it stores through a float pointer that might point at it.
    void process(float* data, int numSamples) noexcept
    {
        RBJBiquad f = *this;
        for (int i = 0; i < numSamples; ++i)
            data[i] = f.process(data[i]);
        takeStateFrom(f);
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
