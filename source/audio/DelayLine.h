#pragma once

#include <algorithm>
#include <vector>

// Delays a signal by a whole number of samples: a pedal's dry path by the pedal's latency, so the
// wet/dry mix stays in phase, and the host's bypass by the latency the plug-in reports, so a
// bypassed track does not play early against the others. A line is fed on every block, used or
// not, so switching to it plays the recent input at once, in time.
template <typename Sample> class DelayLine
{
  public:
    // Room for delays up to `capacity`. Allocates; call outside the audio thread.
    void prepare(int capacity, int newDelay)
    {
        ring.assign(static_cast<std::size_t>(std::max(capacity, 1)), Sample{});
        setDelay(newDelay);
    }

    // A new delay within the prepared room (clamped to it), starting from silence. Never allocates.
    void setDelay(int newDelay) noexcept
    {
        delaySamples = std::clamp(newDelay, 0, static_cast<int>(ring.size()));
        std::fill(ring.begin(), ring.end(), Sample{});
        position = 0;
    }

    int delay() const noexcept { return delaySamples; }

    // Writes the input delayed by delay() samples into out, which must not overlap in.
    void process(const Sample* in, Sample* out, int numSamples) noexcept
    {
        if (delaySamples <= 0)
        {
            std::copy_n(in, numSamples, out);
            return;
        }
        if (numSamples >= delaySamples)
        {
            // A block at least as long as the delay: the ring comes out first (oldest first),
            // then the block's start, and the block's end is the new ring. Four copies, where
            // runs of the delay's length would take a pair per few dozen samples.
            const int older = delaySamples - position;
            std::copy_n(ring.data() + position, older, out);
            std::copy_n(ring.data(), position, out + older);
            std::copy_n(in, numSamples - delaySamples, out + delaySamples);
            std::copy_n(in + (numSamples - delaySamples), delaySamples, ring.data());
            position = 0;
            return;
        }
        // In runs between the read position and the ring's end: each slot is read out before it
        // takes the new input.
        for (int done = 0; done < numSamples;)
        {
            const int run = std::min(numSamples - done, delaySamples - position);
            Sample* slot = ring.data() + position;
            std::copy_n(slot, run, out + done);
            std::copy_n(in + done, run, slot);
            done += run;
            position += run;
            if (position == delaySamples)
                position = 0;
        }
    }

  private:
    std::vector<Sample> ring;
    int delaySamples = 0;
    int position = 0;
};
