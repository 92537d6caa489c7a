#include "CaptureSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "Wav.h"

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Deterministic numbers, the same on every platform.
struct Random
{
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    int pick(int n) { return static_cast<int>(uniform() * n); }
    double gauss()
    {
        const double u = std::max(1e-300, uniform()), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * v);
    }
};

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    static Biquad lowpass(double f, double q, double rate)
    {
        const double w = 2.0 * pi * f / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w),
                     a0 = 1.0 + alpha;
        return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    static Biquad highpass(double f, double q, double rate)
    {
        const double w = 2.0 * pi * f / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w),
                     a0 = 1.0 + alpha;
        return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    double operator()(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

void normalisePeak(std::vector<double>& x, double peakDb)
{
    double peak = 0;
    for (const double v : x)
        peak = std::max(peak, std::abs(v));
    if (peak > 0)
        for (auto& v : x)
            v *= dbToGain(peakDb) / peak;
}

// One plucked string: a delay loop one period long with a damping filter, excited by a short
// burst whose brightness and pick position shape the attack, read through a varying pitch for
// bends and vibrato.
struct Note
{
    double start = 0;        // seconds into the phrase
    double freq = 82.41;     // Hz
    double length = 1;       // seconds until the note is damped
    double velocity = 1;     // relative amplitude
    double brightness = 0.5; // 0 dark .. 1 bright
    double decay = 3;        // T60 in seconds while it rings
    double bend = 0;         // semitones reached over the first third (0: none)
    double vibrato = 0;      // semitones of vibrato depth
};

void addNote(std::vector<double>& out, const Note& n, double rate, Random& rng)
{
    const auto begin = static_cast<std::size_t>(n.start * rate);
    const auto count = static_cast<std::size_t>((n.length + 0.15) * rate);
    const double period = rate / n.freq;
    std::vector<double> loop(static_cast<std::size_t>(period * 1.3) + 8, 0.0);
    const std::size_t size = loop.size();
    // Excitation: the string's shape when the pick lets go, a triangle peaking at the pick
    // position (its harmonics fall as 1/n^2, as a plucked string's do), with some noise for the
    // pick's scrape on bright attacks.
    const auto burst = static_cast<std::size_t>(period);
    std::vector<double> exc(burst + 1, 0.0);
    const double at = rng.range(0.1, 0.25);
    double lp = 0, mean = 0;
    const double smooth = 0.9 - 0.5 * n.brightness;
    for (std::size_t i = 0; i < burst; ++i)
    {
        const double u = static_cast<double>(i) / static_cast<double>(burst);
        lp = (1 - smooth) * rng.gauss() + smooth * lp;
        exc[i] = (u < at ? u / at : (1 - u) / (1 - at)) + 0.5 * n.brightness * n.brightness * lp;
        mean += exc[i];
    }
    mean /= static_cast<double>(burst);
    for (std::size_t i = 0; i < burst; ++i)
        exc[i] -= mean;

    const double damping = 0.05 + 0.45 * (1.0 - n.brightness); // loop low-pass
    double state = 0;
    std::size_t write = 0;
    const double vibRate = rng.range(4.5, 6.5);
    const double ringing = std::pow(10.0, -3.0 / (n.freq * n.decay)),
                 damped = std::pow(10.0, -3.0 / (n.freq * 0.05));
    for (std::size_t i = 0; i < count && begin + i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double p = period;
        if (n.vibrato != 0 || n.bend != 0)
        {
            double semis = n.vibrato * std::sin(2 * pi * vibRate * t) * std::min(1.0, t / 0.3);
            semis += n.bend * std::min(1.0, t / std::max(0.05, n.length / 3));
            p = period / std::pow(2.0, semis / 12.0);
        }
        const double g = t < n.length ? ringing : damped; // damped by the hand at the end
        // Read p samples back, linearly interpolated.
        double pos = static_cast<double>(write) - p + static_cast<double>(size);
        const auto i0 = static_cast<std::size_t>(pos) % size;
        const double frac = pos - std::floor(pos);
        const double back = loop[i0] * (1 - frac) + loop[(i0 + 1) % size] * frac;
        state = (1 - damping) * back + damping * state;
        const double v = (i < burst ? exc[i] : 0.0) + g * state;
        loop[write] = v;
        write = (write + 1) % size;
        out[begin + i] += n.velocity * v;
    }
}

// The pickup and cable: a resonant low-pass near 3 kHz and a gentle high-pass.
void pickup(std::vector<double>& x, double rate, Random& rng)
{
    auto lp = Biquad::lowpass(rng.range(2500, 4200), rng.range(1.2, 2.5), rate);
    auto hp = Biquad::highpass(70.0, 0.7, rate);
    for (auto& v : x)
        v = hp(lp(v));
}

// Standard tuning, low E to high E, and the fret ratios used for chords.
const double strings[6] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};

double fret(double open, int f)
{
    return open * std::pow(2.0, f / 12.0);
}

enum class Kind
{
    lowNotes,
    powerChords,
    openChords,
    heldNotes,
    hardAttacks,
    palmMutes,
    leads,
    count
};

// One phrase of a kind, about `seconds` long.
std::vector<double> phrase(Kind kind, double seconds, double rate, Random& rng)
{
    std::vector<double> out(static_cast<std::size_t>(seconds * rate), 0.0);
    const double beat = 60.0 / rng.range(80, 150);
    double t = 0.02;
    const double end = seconds - 0.6;
    switch (kind)
    {
    case Kind::lowNotes:
        for (; t < end; t += beat * (rng.pick(2) + 1) * 0.5)
            addNote(out,
                    {t, fret(strings[rng.pick(3)], rng.pick(8)), beat * 0.9, rng.range(0.6, 1.0),
                     rng.range(0.3, 0.6), 2.5},
                    rate, rng);
        break;
    case Kind::powerChords:
        for (; t < end; t += beat * (rng.pick(2) + 1))
        {
            const int s = rng.pick(2), f = rng.pick(8);
            const double len = beat * rng.range(0.8, 1.9), v = rng.range(0.7, 1.0);
            for (int k = 0; k < 3; ++k)
                addNote(out, {t + 0.008 * k, fret(strings[s + k], f + (k ? 2 : 0)), len, v, 0.5, 3.0}, rate,
                        rng);
        }
        break;
    case Kind::openChords:
    {
        const int shapes[3][6] = {{0, 2, 2, 1, 0, 0}, {3, 2, 0, 0, 0, 3}, {-1, 0, 2, 2, 2, 0}};
        for (; t < end; t += beat)
        {
            const auto& shape = shapes[rng.pick(3)];
            const bool down = rng.pick(2) == 0;
            const double spread = rng.range(0.006, 0.025), v = rng.range(0.4, 1.0);
            for (int k = 0; k < 6; ++k)
            {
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
                addNote(out, {t + 0.004 * k, fret(strings[k], f + (k ? 2 : 0)), beat * 0.22, v, 0.15, 0.12},
                        rate, rng);
        }
        break;
    case Kind::leads:
        for (; t < end; t += beat * (rng.pick(3) + 1) * 0.5)
        {
            const double len = beat * rng.range(0.5, 2.0);
            const bool bend = rng.pick(4) == 0;
            addNote(out,
                    {t, fret(strings[3 + rng.pick(3)], 3 + rng.pick(12)), len, rng.range(0.5, 1.0),
                     rng.range(0.4, 0.8), 3.0, bend ? (rng.pick(2) ? 1.0 : 2.0) : 0.0,
                     bend ? 0.0 : rng.range(0.0, 0.3)},
                    rate, rng);
        }
        break;
    default:
        break;
    }
    pickup(out, rate, rng);
    return out;
}

// Peak levels a DI really has: soft fingerpicking to a hard pick on hot pickups.
const double diPeaks[] = {-24, -18, -12, -9, -6, -3, -1};

std::vector<double> playing(double seconds, double rate, Random& rng)
{
    std::vector<double> out;
    int k = 0;
    while (static_cast<double>(out.size()) < seconds * rate)
    {
        const auto kind = static_cast<Kind>(k % static_cast<int>(Kind::count));
        auto p = phrase(kind, rng.range(4.0, 7.0), rate, rng);
        double level = diPeaks[rng.pick(7)];
        if (kind == Kind::hardAttacks)
            level = std::max(level, -6.0);
        normalisePeak(p, level);
        out.insert(out.end(), p.begin(), p.end());
        ++k;
    }
    out.resize(static_cast<std::size_t>(seconds * rate));
    return out;
}

std::vector<double> sweep(double seconds, double peakDb, double rate)
{
    const double f0 = 20.0, f1 = std::min(20000.0, 0.45 * rate);
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(n);
    const double k = std::log(f1 / f0);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double phase = 2 * pi * f0 * seconds / k * (std::exp(t / seconds * k) - 1.0);
        const double fade = std::min({1.0, t / 0.02, (seconds - t) / 0.02});
        out[i] = dbToGain(peakDb) * fade * std::sin(phase);
    }
    return out;
}

// Noise tilted towards the lows like a guitar's (pinkish), at an RMS level, peaks bounded.
std::vector<double> noise(double seconds, double rmsDb, double rate, Random& rng)
{
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(n);
    auto lp = Biquad::lowpass(1200.0, 0.6, rate);
    auto hp = Biquad::highpass(40.0, 0.7, rate);
    double energy = 0;
    for (auto& v : out)
    {
        const double w = rng.gauss();
        v = hp(0.6 * lp(w) + 0.15 * w);
        energy += v * v;
    }
    const double g = dbToGain(rmsDb) / std::sqrt(energy / static_cast<double>(n));
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double fade = std::min({1.0, t / 0.02, (seconds - t) / 0.02});
        out[i] = std::clamp(out[i] * g, -0.89, 0.89) * fade;
    }
    return out;
}

// The marker: a 100 ms rising chirp from 300 Hz to 3 kHz at -6 dBFS, easy to find again after
// any pedal, with a correlation peak a few samples wide.
std::vector<double> markerSamples(double rate)
{
    const double seconds = 0.1, f0 = 300, f1 = 3000;
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double phase = 2 * pi * (f0 * t + 0.5 * (f1 - f0) / seconds * t * t);
        const double w = std::sin(pi * t / seconds);
        out[i] = dbToGain(-6) * w * w * std::sin(phase);
    }
    return out;
}
} // namespace

const SignalSection& CaptureSignal::section(const std::string& name) const
{
    for (const auto& s : sections)
        if (s.name == name)
            return s;
    throw std::out_of_range("no section " + name);
}

bool supportedRate(double rate)
{
    for (const double r : {44100.0, 48000.0, 88200.0, 96000.0})
        if (rate == r)
            return true;
    return false;
}

CaptureSignal makeCaptureSignal(double rate)
{
    if (!supportedRate(rate))
        throw std::invalid_argument("supported rates: 44100, 48000, 88200, 96000");
    CaptureSignal s;
    s.sampleRate = rate;
    std::vector<double> out;
    const auto add = [&](const std::string& name, const std::vector<double>& part)
    {
        s.sections.push_back({name, out.size(), out.size() + part.size()});
        out.insert(out.end(), part.begin(), part.end());
    };
    const auto silence = [&](double seconds)
    { return std::vector<double>(static_cast<std::size_t>(seconds * rate), 0.0); };
    Random rng{20261214};
    const auto marker = markerSamples(rate);

    add("lead-in", silence(0.5));
    s.startMarker = out.size();
    add("marker-start", marker);
    add("silence", silence(2.5));
    std::vector<double> sweeps;
    for (const double level : {-30.0, -18.0, -9.0, -3.0})
    {
        const auto part = sweep(3.0, level, rate);
        sweeps.insert(sweeps.end(), part.begin(), part.end());
        sweeps.resize(sweeps.size() + static_cast<std::size_t>(0.25 * rate), 0.0);
    }
    add("sweeps", sweeps);
    std::vector<double> noises;
    for (const double level : {-42.0, -30.0, -20.0, -13.0})
    {
        const auto part = noise(3.0, level, rate, rng);
        noises.insert(noises.end(), part.begin(), part.end());
        noises.resize(noises.size() + static_cast<std::size_t>(0.25 * rate), 0.0);
    }
    add("noise", noises);
    add("playing", playing(125.0, rate, rng));
    // Held out: playing from its own stream, which is what the model is chosen on and judged by.
    Random held{7071};
    auto validation = playing(25.0, rate, held);
    add("validation", validation);
    add("gap", silence(1.0));
    s.endMarker = out.size();
    add("marker-end", marker);
    add("tail", silence(0.5));

    s.samples.resize(out.size());
    std::transform(out.begin(), out.end(), s.samples.begin(),
                   [](double v) { return quantise24(static_cast<float>(v)); });
    s.marker.assign(s.samples.begin() + static_cast<long>(s.startMarker),
                    s.samples.begin() + static_cast<long>(s.startMarker + marker.size()));
    return s;
}
} // namespace capture
