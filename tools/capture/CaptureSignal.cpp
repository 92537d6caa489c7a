/*
 * Builds the test signal in double precision by appending one part after another, noting where
 * each begins and ends, and turns the whole into 24-bit steps at the end. The sweeps and markers
 * are pure formulas; the noise and playing draw on seeded generators. One generator serves the
 * noise first and the playing after it, so reordering those parts, or changing how many numbers
 * one draws, changes what follows. The validation part has a generator of its own and is untouched
 * by such changes.
 */
#include "CaptureSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "Biquad.h"
#include "GuitarSynth.h"
#include "Wav.h"

namespace capture
{
namespace
{
constexpr double pi = 3.14159265358979323846;

using guitar::Biquad;
using guitar::Kind;
using guitar::normalisePeak;
using guitar::phrase;
using guitar::Random;

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Peak levels a DI really has: soft fingerpicking to a hard pick on hot pickups.
const double diPeaks[] = {-24, -18, -12, -9, -6, -3, -1};

// Strings phrases of 4 to 7 seconds together, going through the kinds in turn, each at a randomly
// picked peak level. It stops once there is enough and cuts to the exact length, so the last
// phrase may end abruptly.
std::vector<double> playing(double seconds, double rate, Random& rng)
{
    std::vector<double> out;
    int k = 0;
    while (static_cast<double>(out.size()) < seconds * rate)
    {
        const auto kind = static_cast<Kind>(k % static_cast<int>(Kind::count));
        auto p = phrase(kind, rng.range(4.0, 7.0), rate, rng);
        double level = diPeaks[rng.pick(7)];
        // Hard attacks are never quiet: a drawn -24 dB is raised to -6, while -3 stays.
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
    // The top stays below half the sample rate: 19845 Hz at 44.1 kHz, 20 kHz at the other
    // supported rates.
    const double f0 = 20.0, f1 = std::min(20000.0, 0.45 * rate);
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<double> out(n);
    const double k = std::log(f1 / f0);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // This is the integral of a frequency rising exponentially from f0 to f1, so each octave
        // takes equal time. Halfway through a sweep from 20 Hz to 20 kHz it passes about 632 Hz.
        const double phase = 2 * pi * f0 * seconds / k * (std::exp(t / seconds * k) - 1.0);
        // Ramps of 20 ms at both ends avoid clicks where parts join.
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
    // Scales the measured RMS to the wanted level. The clamp at 0.89, about -1 dBFS, and the fades
    // come afterwards, so the final RMS can be slightly lower.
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
        // Frequency rises linearly here, passing 1650 Hz at 50 ms. The squared sine below brings
        // both ends smoothly to zero.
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
    // Exact comparison works because these whole numbers are exact in a double; a rate even
    // slightly off is refused.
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
        // Recorded before the insert, while out.size() is still the part's first sample; end is
        // one past its last, so neighbouring sections touch.
        s.sections.push_back({name, out.size(), out.size() + part.size()});
        out.insert(out.end(), part.begin(), part.end());
    };
    const auto silence = [&](double seconds)
    { return std::vector<double>(static_cast<std::size_t>(seconds * rate), 0.0); };
    Random rng{20261214};
    const auto marker = markerSamples(rate);

    add("lead-in", silence(0.5));
    // Has to be read before the marker is added. At 48 kHz the half second of lead-in makes it
    // 24000.
    s.startMarker = out.size();
    add("marker-start", marker);
    add("silence", silence(2.5));
    std::vector<double> sweeps;
    for (const double level : {-30.0, -18.0, -9.0, -3.0})
    {
        const auto part = sweep(3.0, level, rate);
        sweeps.insert(sweeps.end(), part.begin(), part.end());
        // A quarter second of silence follows each level, inside the same section, so the four
        // sweeps take 13 seconds.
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
    // Copied from the finished samples, not from the double version, so it equals the marker in
    // the signal bit for bit.
    s.marker.assign(s.samples.begin() + static_cast<long>(s.startMarker),
                    s.samples.begin() + static_cast<long>(s.startMarker + marker.size()));
    return s;
}
} // namespace capture
