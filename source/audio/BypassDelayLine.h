#pragma once

#include <algorithm>
#include <vector>

// The host's bypass must still delay the signal by the latency the plug-in reports, or a bypassed
// track plays early against every other. The line is fed on every block, bypassed or not, so
// switching bypass on plays the recent input at once, in time.
struct BypassDelayLine
{
    std::vector<float> ring;
    int delaySamples = 0;
    int position = 0;

    // Allocates; call outside the audio thread.
    void prepare(int newDelay)
    {
        delaySamples = std::max(newDelay, 0);
        ring.assign(static_cast<std::size_t>(std::max(delaySamples, 1)), 0.0f);
        position = 0;
    }

    // Writes the input delayed by delaySamples into out (which must not alias in).
    void process(const float* in, float* out, int numSamples) noexcept
    {
        if (delaySamples <= 0 || ring.empty())
        {
            std::copy_n(in, numSamples, out);
            return;
        }
        for (int i = 0; i < numSamples; ++i)
        {
            auto& slot = ring[static_cast<std::size_t>(position)];
            out[i] = slot;
            slot = in[i];
            if (++position == delaySamples)
                position = 0;
        }
    }
};
