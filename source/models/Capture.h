#pragma once

#include <cstddef>
#include <memory>

#include <array>

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

class ResamplingNAM;

// A user's own model file on a pedal. The file is kept whole (compressed), so a session carries
// the capture to a machine that never had the file.
struct Capture
{
    juce::String name;            // shown on the pedal
    juce::String fileName;        // the file it came from
    juce::MemoryBlock compressed; // the file's bytes, zlib-compressed
    std::size_t fileBytes = 0;    // their length before compression
};

namespace captures
{
// Whether two captures are the same file under the same name: a session restored over itself.
bool sameCapture(const Capture& a, const Capture& b) noexcept;

// Largest capture file taken, and the most memory each of a pedal's two models may need to run.
// Loading one costs at most the file's text (16 MB) or the parsed document (at most 8 MB, see
// nam::parse_model_text) with the compressed file (a text of numbers packs to under half) and the
// two models, each with its resampling buffers: some 64 MB in all.
inline constexpr std::size_t maxFileBytes = 16u << 20;
inline constexpr std::size_t maxModelMemoryBytes = 16u << 20;
// Multiply-adds a capture may need per second of audio (weights times its rate: some 200000
// weights at 48 kHz, fifteen times a standard capture) and to settle (weights times its reach).
inline constexpr double maxWorkPerSecond = 1e10;
inline constexpr double maxSettlingWork = 1e10;
// The model rates the island runs a capture at.
inline constexpr double lowestModelRate = 16000.0;
inline constexpr double highestModelRate = 192000.0;
// A capture that states its loudness plays at this loudness, the middle of the built-in
// profiles' (-24 to -17 dB); one that does not plays as it is.
inline constexpr double referenceLoudnessDb = -20.5;
// Longest name kept for the display.
inline constexpr int maxNameLength = 64;

// A file read as a capture: what the session keeps, and the model document parsed from it to build
// from. No capture, and the reason in `error`, when the file is not a model file at all; the
// model is checked when it is built.
struct ReadFile
{
    std::shared_ptr<const Capture> capture;
    nlohmann::json document;
    juce::String error;
};
ReadFile fromFileBytes(const juce::String& fileName, const void* data, std::size_t size);
// Reads a file within maxFileBytes.
ReadFile fromFile(const juce::File& file);

// Builds the capture's model for a host rate, level-matched, reset and prewarmed: for both of a
// pedal's channels. Null models and the reason when it cannot run. (Where BuiltModels is
// destroyed, ResamplingNAM.h must be included.)
struct BuiltModels
{
    std::array<std::unique_ptr<ResamplingNAM>, 2> models;
    juce::String error;
};
BuiltModels build(const Capture& capture, double hostRate, int maxBlock);
// The same from a document already parsed (a file just read).
BuiltModels build(const nlohmann::json& document, double hostRate, int maxBlock);

// Hands the memory freed since a capture was read back to the system; call on the loader thread
// once a capture's text and document are gone.
void returnFreedMemory() noexcept;
} // namespace captures
