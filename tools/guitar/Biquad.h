/*
 * Filters a signal one sample at a time through a second-order section. The two factories fill b0
 * to a2 in declaration order and leave z1 and z2 at zero, so a new filter starts from rest. Each
 * channel needs its own copy, since every call changes that state.
 */
#pragma once

#include <cmath>

namespace guitar
{
// A transposed direct form II section in double precision, with the cookbook's low- and high-pass.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;

    static Biquad lowpass(double f, double q, double rate)
    {
        const double w = 2.0 * pi * f / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w),
                     a0 = 1.0 + alpha;
        return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    static Biquad highpass(double f, double q, double rate)
    {
        const double w = 2.0 * pi * f / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w),
                     a0 = 1.0 + alpha;
        return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    double operator()(double x)
    {
        const double y = b0 * x + z1;
        // Takes the old z2, so this must run before the next line replaces it.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

  private:
    static constexpr double pi = 3.14159265358979323846;
};
} // namespace guitar
