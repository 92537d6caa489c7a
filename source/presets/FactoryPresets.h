#pragma once

#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

// The presets that come with the plug-in: each shows what the two pedals do together. A preset
// sets every parameter: those it does not name take their defaults, so a preset sounds the same
// whatever was playing before it.
namespace presets
{
struct Setting
{
    const char* id;
    float value; // real-world value; a profile by its index
};

struct FactoryPreset
{
    const char* name;
    std::vector<Setting> settings;
};

const std::vector<FactoryPreset>& factory();

// A preset as the state blob a host would save: the parameter tree at the preset's values, and
// no captures (so each pedal plays its built-in profile).
juce::MemoryBlock stateOf(const FactoryPreset& preset, juce::AudioProcessorValueTreeState& parameters);
} // namespace presets
