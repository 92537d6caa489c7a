#pragma once

// A small drive pedal for the trainer's tests and benchmark: a first-order high-pass at 120 Hz,
// 20 dB of gain into an asymmetric soft clipper, a 3.5 kHz low-pass and an output level; the
// "recording" adds a latency and hiss at a level.

#include <cmath>
#include <cstdint>
#include <vector>

namespace capture_test
{
inline std::vector<float> drivePedal(const std::vector<float>& x, double rate)
{
    constexpr double pi = 3.14159265358979323846;
    const double hp = std::exp(-2.0 * pi * 120.0 / rate);
    // RBJ low-pass, Q 0.707.
    const double w = 2.0 * pi * 3500.0 / rate, alpha = std::sin(w) / (2.0 * 0.7071), c = std::cos(w);
    const double a0 = 1.0 + alpha, b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, b2 = b0, a1 = -2 * c / a0,
                 a2 = (1 - alpha) / a0;
    std::vector<float> y(x.size());
    double xPrev = 0, hPrev = 0, z1 = 0, z2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double h = hp * (hPrev + x[i] - xPrev); // one-pole high-pass
        xPrev = x[i];
        hPrev = h;
        const double v = 10.0 * h;
        const double clipped = v >= 0 ? std::tanh(v) : std::tanh(1.6 * v) / 1.6 * 1.2; // asymmetric
        const double out = b0 * clipped + z1;
        z1 = b1 * clipped - a1 * out + z2;
        z2 = b2 * clipped - a2 * out;
        y[i] = static_cast<float>(0.3 * out);
    }
    return y;
}

// The pedal's output as an interface records it: `latency` samples late, with white hiss at
// `noiseDb` dBFS RMS, a second longer than the signal.
inline std::vector<float> recordThrough(const std::vector<float>& signal, double rate, int latency,
                                        double noiseDb, float (*pedal)(float) = nullptr)
{
    auto out = drivePedal(signal, rate);
    if (pedal != nullptr)
        for (auto& v : out)
            v = pedal(v);
    std::vector<float> rec(
        static_cast<std::size_t>(latency) + out.size() + static_cast<std::size_t>(rate / 2), 0.0f);
    std::uint64_t state = 99;
    const double level = std::pow(10.0, noiseDb / 20.0) * std::sqrt(3.0);
    for (std::size_t i = 0; i < rec.size(); ++i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        const std::size_t lag = static_cast<std::size_t>(latency);
        rec[i] = static_cast<float>(u * level) + (i >= lag && i - lag < out.size() ? out[i - lag] : 0.0f);
    }
    return rec;
}
} // namespace capture_test
