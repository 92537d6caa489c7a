#pragma once

#include <vector>

#include "Random.h"

namespace guitar
{
// A plucked string: a delay loop one period long with a damping low-pass, excited by the shape
// the pick leaves, read through a varying pitch for bends and vibrato.
struct Note
{
    double start = 0;        // seconds into the phrase
    double freq = 82.41;     // Hz
    double length = 1;       // seconds until the note is damped
    double velocity = 1;     // relative amplitude
    double brightness = 0.5; // 0 a soft finger .. 1 a hard pick near the bridge
    double decay = 3;        // T60 in seconds while it rings
    double bend = 0;         // semitones reached over the first third (0: none)
    double vibrato = 0;      // semitones of vibrato depth
};

// Adds the note into `out` (samples at `rate`), which it does not grow.
void addNote(std::vector<double>& out, const Note& note, double rate, Random& rng);

// A magnetic pickup into a cable: its resonance, the roll-off above it and a gentle high-pass.
void pickup(std::vector<double>& x, double rate, Random& rng);

// Standard tuning, low E to high E (Hz), and a fret on a string.
inline constexpr double openStrings[6] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
double fret(double openString, int fret);

// Ways of playing, each with its own balance of lows and highs.
enum class Kind
{
    lowNotes,
    powerChords,
    openChords,
    heldNotes,
    hardAttacks,
    palmMutes,
    leads,
    fingerpicking,
    count
};
const char* kindName(Kind kind);

// One phrase of a kind, about `seconds` long, through the pickup; not yet at a level.
std::vector<double> phrase(Kind kind, double seconds, double rate, Random& rng);

// Scales x so that its peak sits at peakDb dBFS (silence stays silence).
void normalisePeak(std::vector<double>& x, double peakDb);
} // namespace guitar
