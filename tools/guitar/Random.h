/*
 * Produces uniform, ranged, integer and Gaussian numbers from one 64-bit state. Every draw goes
 * through next(), so a sequence repeats when the seed and the order of calls are the same.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace guitar
{
// Deterministic numbers, the same on every platform and library (splitmix64).
struct Random
{
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fill a double exactly, giving 0 up to but not including 1.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    int pick(int n) { return static_cast<int>(uniform() * n); }
    double gauss()
    {
        constexpr double pi = 3.14159265358979323846;
        // The floor keeps the logarithm finite when the draw is 0.
        const double u = std::max(1e-300, uniform()), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * v);
    }
};
} // namespace guitar
