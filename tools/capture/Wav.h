#pragma once

#include <string>
#include <vector>

namespace capture
{
struct Audio
{
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads a WAV file: 16, 24 or 32-bit integer or 32/64-bit float samples, plain or extensible
// header. Throws std::runtime_error with a one-line reason.
Audio readWav(const std::string& path);
// Writes mono 24-bit integer samples (what every interface and player takes), clamped to +-1.
void writeWav24(const std::string& path, const std::vector<float>& samples, double sampleRate);
// The value a sample has after writeWav24 and readWav.
float quantise24(float v);
} // namespace capture
