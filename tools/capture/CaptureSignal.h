#pragma once

#include <string>
#include <vector>

namespace capture
{
// The capture signal, about three minutes at any of the supported rates:
//   lead-in, start marker, silence (the rig's noise floor), sine sweeps at four levels, noise at
//   four levels, guitar-like playing at DI levels (low strings, power and open chords, held notes,
//   hard bright attacks, palm mutes, leads), the validation section (more playing, a sweep and
//   noise, never trained on), the end marker, a short tail.
// The same rate always gives the same samples.
struct SignalSection
{
    std::string name;
    std::size_t begin = 0, end = 0;
};

struct CaptureSignal
{
    double sampleRate = 48000;
    std::vector<float> samples;
    std::vector<SignalSection> sections;        // in order; "lead-in", "marker-start", "silence", ..., "tail"
    std::size_t startMarker = 0, endMarker = 0; // first sample of each marker
    std::vector<float> marker;                  // the marker's samples

    const SignalSection& section(const std::string& name) const;
};

bool supportedRate(double rate);
CaptureSignal makeCaptureSignal(double sampleRate);
} // namespace capture
