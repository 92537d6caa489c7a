#pragma once

#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

// The audio thread's view of one parameter: its value slot, taken once at construction, and the
// range it must stay in. A host or a damaged session can put NaN, infinities or out-of-range
// numbers into a slot; what the audio path reads is always a value the parameter can have.
class ClampedParameter
{
  public:
    // Throws std::invalid_argument for an ID the tree does not have: a typo fails at once
    // instead of reading silence for ever.
    ClampedParameter(juce::AudioProcessorValueTreeState& tree, const char* parameterID);

    // NaN reads as the default; anything else is clamped into the range.
    float get() const noexcept
    {
        const float v = value->load(std::memory_order_relaxed);
        if (std::isnan(v))
            return fallback;
        return v < minimum ? minimum : (v > maximum ? maximum : v);
    }
    bool isOn() const noexcept { return get() > 0.5f; }

  private:
    const std::atomic<float>* value;
    float minimum, maximum, fallback;
};

// Every parameter the audio path reads, by its ID.
class ProcessorParameters
{
  public:
    explicit ProcessorParameters(juce::AudioProcessorValueTreeState& tree);

    ClampedParameter input, gateThreshold, gateActive, tight, tone, mid, shape, output;

    // A pedal's own parameters by its index (0 = A, 1 = B).
    const ClampedParameter& profile(int pedal) const noexcept { return profiles[pedal]; }
    const ClampedParameter& mix(int pedal) const noexcept { return mixes[pedal]; }
    const ClampedParameter& bypass(int pedal) const noexcept { return bypasses[pedal]; }

  private:
    ClampedParameter profiles[2], mixes[2], bypasses[2];
};
