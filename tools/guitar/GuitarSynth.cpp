/*
 * Synthesises guitar phrases by summing plucked strings into one buffer and filtering the mix. A
 * phrase picks a tempo, schedules notes for the chosen way of playing and gives each to addNote,
 * which runs a delay loop of its own and adds the result to what is already there. The pickup runs
 * once, after the last note, because its filters carry state along the whole signal. Every random
 * choice comes from the caller's generator, so adding or moving a draw changes all that follows.
 */
#include "GuitarSynth.h"

#include <algorithm>
#include <cmath>

#include "Biquad.h"

namespace guitar
{
namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

double fret(double openString, int f)
{
    return openString * std::pow(2.0, f / 12.0);
}

void normalisePeak(std::vector<double>& x, double peakDb)
{
    double peak = 0;
    for (const double v : x)
        peak = std::max(peak, std::abs(v));
    // Silence is left alone because the gain divides by the peak. A peak of 0.25 raised to -6.02
    // dB gets a gain of 0.5 / 0.25 = 2.
    if (peak > 0)
        for (auto& v : x)
            v *= std::pow(10.0, peakDb / 20.0) / peak;
}

void addNote(std::vector<double>& out, const Note& n, double rate, Random& rng)
{
    const auto begin = static_cast<std::size_t>(n.start * rate);
    // The extra 0.15 s leaves room for the damped tail after the note's length is over.
    const auto count = static_cast<std::size_t>((n.length + 0.15) * rate);
    const double period = rate / n.freq;
    // The loop must stay longer than the longest delay read from it. Room for 1.3 periods allows
    // the pitch to dip about 4.5 semitones below the note, well beyond the vibrato used here.
    std::vector<double> loop(static_cast<std::size_t>(period * 1.3) + 8, 0.0);
    const std::size_t size = loop.size();
    // Excitation: the string's shape when the pick lets go, a triangle peaking at the pick
    // position (its harmonics fall as 1/n^2, as a plucked string's do), with some noise for the
    // pick's scrape on bright attacks.
    const auto burst = static_cast<std::size_t>(period);
    std::vector<double> exc(burst + 1, 0.0);
    const double at = rng.range(0.1, 0.25);
    double lp = 0;
    // The one-pole filters below are set at 48 kHz; raised to 48k / rate they keep their corners.
    const double perSample = 48000.0 / rate;
    // At 48 kHz this runs from 0.9 for the softest note to 0.4 for the brightest. At 96 kHz the
    // exponent is 0.5, so 0.9 becomes about 0.95 and the smoothing lasts as long in seconds.
    const double smooth = std::pow(0.9 - 0.5 * n.brightness, perSample);
    for (std::size_t i = 0; i < burst; ++i)
    {
        const double u = static_cast<double>(i) / static_cast<double>(burst);
        lp = (1 - smooth) * rng.gauss() + smooth * lp;
        exc[i] = (u < at ? u / at : (1 - u) / (1 - at)) + 0.1 * n.brightness * n.brightness * lp;
    }
    // A soft finger or a palm rounds the string's shape off before it lets go.
    const double round = std::pow(0.8 * (1.0 - n.brightness) * (1.0 - n.brightness), perSample);
    for (int pass = 0; pass < 2; ++pass)
    {
        double z = 0;
        for (std::size_t i = 0; i < burst; ++i)
            exc[i] = z = (1 - round) * exc[i] + round * z;
    }
    // The loop's low-pass passes a constant unchanged, so an offset left in the excitation would
    // circulate and die away only as slowly as the note itself.
    double mean = 0;
    for (std::size_t i = 0; i < burst; ++i)
        mean += exc[i];
    mean /= static_cast<double>(burst);
    for (std::size_t i = 0; i < burst; ++i)
        exc[i] -= mean;

    const double damping =
        std::pow(0.02 + 0.5 * (1.0 - n.brightness) * (1.0 - n.brightness), perSample); // loop low-pass
    double state = 0;
    std::size_t write = 0;
    const double vibRate = rng.range(4.5, 6.5);
    // The signal passes the loop freq times a second, so freq * decay passes must add up to -60
    // dB, a factor of 10^-3. At 100 Hz and 3 s that is 300 passes of 10^-0.01, about 0.977 each.
    // The damped gain does the same within 0.05 s.
    const double ringing = std::pow(10.0, -3.0 / (n.freq * n.decay)),
                 damped = std::pow(10.0, -3.0 / (n.freq * 0.05));
    for (std::size_t i = 0; i < count && begin + i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double p = period;
        if (n.vibrato != 0 || n.bend != 0)
        {
            // Vibrato fades in over 0.3 s, and a bend climbs over a third of the note but never
            // faster than 0.05 s. Two semitones up divide the period by 2^(2/12), about 1.12.
            double semis = n.vibrato * std::sin(2 * pi * vibRate * t) * std::min(1.0, t / 0.3);
            semis += n.bend * std::min(1.0, t / std::max(0.05, n.length / 3));
            p = period / std::pow(2.0, semis / 12.0);
        }
        const double g = t < n.length ? ringing : damped; // damped by the hand at the end
        // Read p samples back, linearly interpolated.
        double pos = static_cast<double>(write) - p + static_cast<double>(size);
        // Adding size keeps the position from going negative before it wraps: with a period of 100
        // the loop holds 138, and at write 10 the read lands on 48.
        const auto i0 = static_cast<std::size_t>(pos) % size;
        const double frac = pos - std::floor(pos);
        const double back = loop[i0] * (1 - frac) + loop[(i0 + 1) % size] * frac;
        state = (1 - damping) * back + damping * state;
        // The excitation enters during the first period only; from then on the loop feeds itself.
        const double v = (i < burst ? exc[i] : 0.0) + g * state;
        loop[write] = v;
        write = (write + 1) % size;
        // Added rather than assigned, so that overlapping notes and chords mix.
        out[begin + i] += n.velocity * v;
    }
}

void pickup(std::vector<double>& x, double rate, Random& rng)
{
    // The 0.4 * rate limit keeps the corner below half the sample rate, where the filter design
    // stops being valid.
    auto lp = Biquad::lowpass(std::min(rng.range(1800, 3000), 0.4 * rate), rng.range(0.8, 1.5), rate);
    auto hp = Biquad::highpass(70.0, 0.7, rate);
    // A magnetic pickup hears mostly the string's velocity (a first difference, scaled to unit
    // gain at 1 kHz whatever the rate), and the coil's load adds a little of its displacement.
    // These shares, the resonance and the loop damping give the band energies of recorded
    // electric guitar: some 80 % below 500 Hz on chords, a few percent above 1 kHz.
    const double scale = rate / (2.0 * pi * 1000.0);
    double previous = 0;
    for (auto& v : x)
    {
        // Needs the unfiltered previous sample, so previous is stored before v is overwritten with
        // the filter's output.
        const double velocity = (v - previous) * scale;
        previous = v;
        v = hp(lp(0.3 * v + 0.7 * velocity));
    }
}

const char* kindName(Kind kind)
{
    switch (kind)
    {
    case Kind::lowNotes:
        return "low notes";
    case Kind::powerChords:
        return "power chords";
    case Kind::openChords:
        return "open chords";
    case Kind::heldNotes:
        return "held notes";
    case Kind::hardAttacks:
        return "hard attacks";
    case Kind::palmMutes:
        return "palm mutes";
    case Kind::leads:
        return "leads";
    case Kind::fingerpicking:
        return "fingerpicking";
    default:
        return "?";
    }
}

std::vector<double> phrase(Kind kind, double seconds, double rate, Random& rng)
{
    std::vector<double> out(static_cast<std::size_t>(seconds * rate), 0.0);
    // 80 to 150 beats a minute, so a beat lasts from 0.75 down to 0.4 s.
    const double beat = 60.0 / rng.range(80, 150);
    double t = 0.02;
    // No new note or chord is begun in the last 0.6 s, which leaves it time to sound. A phrase of
    // 0.6 s or less therefore stays silent.
    const double end = seconds - 0.6;
    const auto& strings = openStrings;
    switch (kind)
    {
    case Kind::lowNotes:
        for (; t < end; t += beat * (rng.pick(2) + 1) * 0.5)
            addNote(out,
                    {t, fret(strings[rng.pick(3)], rng.pick(8)), beat * 0.9, rng.range(0.6, 1.0),
                     rng.range(0.2, 0.45), 2.5},
                    rate, rng);
        break;
    case Kind::powerChords:
        for (; t < end; t += beat * (rng.pick(2) + 1))
        {
            // The root sits on string 0 or 1, so s + k reaches 3 at most. Two frets up on the next
            // two strings give the fifth and the octave.
            const int s = rng.pick(2), f = rng.pick(8);
            const double len = beat * rng.range(0.8, 1.9), v = rng.range(0.7, 1.0);
            for (int k = 0; k < 3; ++k)
                addNote(out, {t + 0.008 * k, fret(strings[s + k], f + (k ? 2 : 0)), len, v, 0.5, 3.0}, rate,
                        rng);
        }
        break;
    case Kind::openChords:
    {
        // Frets per string from low to high; -1 marks a string that is not played.
        const int shapes[3][6] = {{0, 2, 2, 1, 0, 0}, {3, 2, 0, 0, 0, 3}, {-1, 0, 2, 2, 2, 0}};
        for (; t < end; t += beat)
        {
            const auto& shape = shapes[rng.pick(3)];
            const bool down = rng.pick(2) == 0;
            const double spread = rng.range(0.006, 0.025), v = rng.range(0.4, 1.0);
            for (int k = 0; k < 6; ++k)
            {
                // An upstroke runs through the strings backwards. A skipped string still takes its
                // time slot, so the others keep their spacing.
                const int s = down ? k : 5 - k;
                if (shape[s] >= 0)
                    addNote(
                        out,
                        {t + spread * k, fret(strings[s], shape[s]), beat * 1.5, v, rng.range(0.3, 0.7), 2.5},
                        rate, rng);
            }
        }
        break;
    }
    case Kind::heldNotes:
        for (; t < end; t += 3.0)
            addNote(out,
                    {t, fret(strings[rng.pick(6)], rng.pick(5)), 2.8, 1.0, rng.range(0.3, 0.6), 6.0, 0.0,
                     rng.pick(2) ? 0.0 : 0.25},
                    rate, rng);
        break;
    case Kind::hardAttacks:
        for (; t < end; t += beat * (rng.pick(3) + 1) * 0.5)
            addNote(out,
                    {t, fret(strings[rng.pick(6)], rng.pick(10)), beat * 0.8, rng.range(0.5, 1.0),
                     rng.range(0.8, 1.0), 1.5},
                    rate, rng);
        break;
    case Kind::palmMutes:
        for (; t < end; t += beat * 0.25 * (rng.pick(2) + 1))
        {
            const int f = rng.pick(5);
            const double v = rng.range(0.6, 1.0);
            for (int k = 0; k < 2; ++k)
                addNote(out, {t + 0.004 * k, fret(strings[k], f + (k ? 2 : 0)), beat * 0.22, v, 0.1, 0.3},
                        rate, rng);
        }
        break;
    case Kind::leads:
        for (; t < end; t += beat * (rng.pick(3) + 1) * 0.5)
        {
            const double len = beat * rng.range(0.5, 2.0);
            // One lead note in four bends, by one or two semitones; the others may get vibrato
            // instead, so the two are not combined.
            const bool bend = rng.pick(4) == 0;
            addNote(out,
                    {t, fret(strings[3 + rng.pick(3)], 3 + rng.pick(12)), len, rng.range(0.5, 1.0),
                     rng.range(0.4, 0.8), 3.0, bend ? (rng.pick(2) ? 1.0 : 2.0) : 0.0,
                     bend ? 0.0 : rng.range(0.0, 0.3)},
                    rate, rng);
        }
        break;
    case Kind::fingerpicking:
    {
        // Soft arpeggios with the flesh of the fingers: dark attacks, notes left to ring.
        const int shapes[3][6] = {{0, 2, 2, 1, 0, 0}, {-1, 3, 2, 0, 1, 0}, {-1, 0, 2, 2, 2, 0}};
        const int order[6] = {0, 3, 4, 5, 4, 3};
        for (int k = 0; t < end; t += beat * 0.5, ++k)
        {
            // The chord changes every six notes, in step with one pass through the picking order.
            const auto& shape = shapes[(k / 6) % 3];
            int s = order[k % 6];
            // Of the strings in the order only string 0 can be unplayed, in the last two shapes,
            // and both of those have a note on string 1.
            if (shape[s] < 0)
                s = 1;
            addNote(
                out,
                {t, fret(strings[s], shape[s]), beat * 2.5, rng.range(0.3, 0.6), rng.range(0.0, 0.2), 3.0},
                rate, rng);
        }
        break;
    }
    default:
        break;
    }
    pickup(out, rate, rng);
    return out;
}
} // namespace guitar
