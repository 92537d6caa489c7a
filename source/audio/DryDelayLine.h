#pragma once

#include <algorithm>
#include <array>

// Delays a pedal's dry path by the pedal latency so that the wet/dry mix stays phase-aligned.
// Plain value type; a zeroed line (delay 0) passes its input straight through.
struct DryDelayLine
{
    static constexpr int capacity = 4096;

    std::array<double, capacity> samples{};
    int delaySamples = 0;
    int writePosition = 0;

    void reset(int newDelay) noexcept
    {
        delaySamples = std::clamp(newDelay, 0, capacity);
        samples.fill(0.0);
        writePosition = 0;
    }

    // Delays a block in place: each sample gives way to the one pushed delaySamples earlier.
    // Same result as process() per sample, a stretch of the ring at a time.
    void process(double* data, int n) noexcept
    {
        if (delaySamples <= 0)
            return;
        for (int i = 0; i < n;)
        {
            const int run = std::min(n - i, delaySamples - writePosition);
            auto* ring = samples.data() + writePosition;
            std::swap_ranges(ring, ring + run, data + i);
            i += run;
            writePosition += run;
            if (writePosition >= delaySamples)
                writePosition = 0;
        }
    }

    // Returns the sample pushed delaySamples calls ago.
    double process(double x) noexcept
    {
        if (delaySamples <= 0)
            return x;
        const double y = samples[static_cast<size_t>(writePosition)];
        samples[static_cast<size_t>(writePosition)] = x;
        if (++writePosition >= delaySamples)
            writePosition = 0;
        return y;
    }
};
