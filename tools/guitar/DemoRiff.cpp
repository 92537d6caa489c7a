/*
 * Renders a fixed table of timed notes to one channel of samples. Each table row is spread into
 * single notes that are summed into one buffer, then the whole mix goes through the pickup, is
 * levelled and gets its hiss. One generator serves all of these steps in turn, so an extra draw
 * anywhere changes everything after it.
 */
#include "DemoRiff.h"

#include <cmath>

#include "GuitarSynth.h"

namespace guitar
{
namespace
{
double midiToHz(int note)
{
    // Note 69 is 440 Hz and 12 notes make an octave: note 40 gives 440 * 2^(-29/12), about 82.4
    // Hz.
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}
} // namespace

std::vector<float> demoRiff(double sampleRate, double seconds)
{
    std::vector<double> out(static_cast<std::size_t>(seconds * sampleRate), 0.0);
    Random rng{20261212};

    struct Hit
    {
        double at;
        std::vector<int> notes;
        double velocity, length, brightness, decay, bend;
    };
    constexpr double ring = 3.0, muted = 0.3;
    // Chugs are short, dark and damped at once; chords ring; the lick bends its last note.
    const std::vector<Hit> riff = {
        {0.00, {40, 47, 52}, 0.9, 0.45, 0.3, ring, 0},
        {0.50, {40, 47}, 0.6, 0.12, 0.1, muted, 0},
        {0.75, {40, 47}, 0.6, 0.12, 0.1, muted, 0},
        {1.00, {43, 50, 55}, 0.9, 0.45, 0.3, ring, 0},
        {1.50, {45, 52, 57}, 0.85, 0.45, 0.3, ring, 0},
        {2.00, {40, 47}, 0.55, 0.12, 0.1, muted, 0},
        {2.25, {40, 47}, 0.55, 0.12, 0.1, muted, 0},
        {2.50, {40, 47}, 0.55, 0.12, 0.1, muted, 0},
        {2.75, {40, 47}, 0.6, 0.12, 0.1, muted, 0},
        {3.00, {40, 47, 52, 56, 59, 64}, 0.8, 1.9, 0.3, ring, 0},
        {5.00, {64}, 0.7, 0.23, 0.45, ring, 0},
        {5.25, {67}, 0.7, 0.23, 0.45, ring, 0},
        {5.50, {69}, 0.75, 0.23, 0.45, ring, 0},
        {5.75, {71}, 0.8, 0.33, 0.5, ring, 0},
        {6.10, {69}, 0.7, 0.28, 0.45, ring, 0},
        {6.40, {67}, 0.7, 1.3, 0.45, ring, 2.0},
    };
    // The notes of a chord start 8 ms apart, so the last of six comes 40 ms after the first.
    for (const auto& hit : riff)
        for (std::size_t k = 0; k < hit.notes.size(); ++k)
            addNote(out,
                    {hit.at + 0.008 * static_cast<double>(k), midiToHz(hit.notes[k]), hit.length,
                     hit.velocity * rng.range(0.85, 1.0), hit.brightness, hit.decay, hit.bend},
                    sampleRate, rng);
    pickup(out, sampleRate, rng);
    normalisePeak(out, 20.0 * std::log10(0.5)); // with the hiss, just under -6 dBFS
    std::vector<float> riffOut(out.size());
    // Scaling down first makes room for the hiss: 0.5 * 0.9996 + 0.0002 is 0.5 at the most.
    for (std::size_t i = 0; i < out.size(); ++i) // a little hiss, as from a real cable
        riffOut[i] = static_cast<float>(out[i] * (1.0 - 4e-4) + 2e-4 * (2.0 * rng.uniform() - 1.0));
    return riffOut;
}
} // namespace guitar
