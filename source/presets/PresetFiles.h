#pragma once

#include <cstddef>
#include <optional>

#include <juce_core/juce_core.h>

// A user's presets as files: the plug-in's saved state (parameters and any captures) under the
// file's name, so a preset carries its captures to another computer as a session does.
namespace presets
{
inline constexpr const char* fileExtension = ".gritpreset";
// The state's text is bounded as a session's is, and each of two captures by its own bound.
inline constexpr std::int64_t maxFileBytes = 48 << 20;

// Where "Save preset..." puts presets and the menu looks for them:
// ~/.config/GRITLANTERN/Presets on Linux.
juce::File userFolder();

// The presets in the user folder, sorted by name.
juce::Array<juce::File> userPresets();

// A preset's name: its file name without the extension.
juce::String nameOf(const juce::File& file);

// The file's bytes, or the reason it cannot be a preset (missing, a folder, too large).
struct FileBytes
{
    juce::MemoryBlock data;
    juce::String error;
};
FileBytes read(const juce::File& file);

// Writes the state to the file, replacing it; the reason on failure, empty on success.
juce::String write(const juce::File& file, const juce::MemoryBlock& state);
} // namespace presets
