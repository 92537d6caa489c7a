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

    // Room for delays up to `capacity`. Allocates; call outside the audio thread.
    void prepare(int capacity, int newDelay)
    {
        ring.assign(static_cast<std::size_t>(std::max(capacity, 1)), 0.0f);
        setDelay(newDelay);
    }

    // A new delay within the prepared room, starting from silence. Never allocates.
    void setDelay(int newDelay) noexcept
    {
        delaySamples = std::clamp(newDelay, 0, static_cast<int>(ring.size()));
        std::fill(ring.begin(), ring.end(), 0.0f);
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
        // In runs between the ring's end and the read position: each output slot is read before
        // the same slot takes the new input.
        int done = 0;
        while (done < numSamples)
        {
            const int run = std::min(numSamples - done, delaySamples - position);
            float* slot = ring.data() + position;
            std::copy_n(slot, run, out + done);
            std::copy_n(in + done, run, slot);
            done += run;
            position += run;
            if (position == delaySamples)
                position = 0;
        }
    }
};
