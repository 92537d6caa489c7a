#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

#include "models/Capture.h"

// The captures a session carries. They follow the parameters' XML blob, after its terminating
// zero: a build that knows nothing of captures reads the parameters and ignores the rest, and
// loads each pedal's built-in profile.
//
// Layout, little-endian: "GLCP", version (1), count (at most 2), then per capture: pedal (0 or
// 1), name and file name (each a byte count and UTF-8), the file's length, and the compressed
// file (a byte count and zlib data).
namespace capture_state
{
// The root attribute of the parameters' XML that gives the number of captures following it.
inline constexpr const char* countAttribute = "captures";

struct Entry
{
    int pedal = 0;
    std::shared_ptr<const Capture> capture;
};

// Appends the section to a parameters blob; nothing when there are no entries.
void append(juce::MemoryBlock& blob, const std::vector<Entry>& entries);

// The captures that follow the XML text of a blob whose text is `xmlLength` bytes long. An empty
// list when nothing follows or what follows is not this section; nullopt when the section is
// there but damaged or cut short, so the whole blob is refused.
std::optional<std::vector<Entry>> read(const void* data, std::size_t size, std::size_t xmlLength);
} // namespace capture_state
