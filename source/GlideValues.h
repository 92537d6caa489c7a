#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The glide's next n values into out; false, and nothing written, while it stands at its target.
inline bool glideValues(juce::SmoothedValue<float>& glide, float* out, int n) noexcept
{
    if (!glide.isSmoothing())
        return false;
    for (int i = 0; i < n; ++i)
        out[i] = glide.getNextValue();
    return true;
}
