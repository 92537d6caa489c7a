#pragma once

#include <array>

// One biquad section in transposed direct form II, single precision. Coefficients arrive in the
// order of juce::dsp::IIR::ArrayCoefficients (b0, b1, b2, a0, a1, a2) and are normalised by a0.
struct RBJBiquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    void setCoefficients(const std::array<float, 6>& c) noexcept
    {
        const float a0 = c[3] == 0.0f ? 1.0f : c[3];
        b0 = c[0] / a0;
        b1 = c[1] / a0;
        b2 = c[2] / a0;
        a1 = c[4] / a0;
        a2 = c[5] / a0;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    float process(float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};
