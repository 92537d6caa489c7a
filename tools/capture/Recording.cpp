#include "Recording.h"

#include "Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

namespace capture
{
namespace
{
std::string format(const char* fmt, double a, double b = 0, double c = 0)
{
    char text[400];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

double db(double v)
{
    return 20.0 * std::log10(std::max(v, 1e-10));
}

struct Found
{
    double lag = 0;   // sub-sample
    double score = 0; // normalised correlation at the peak, signed
};

// Where `marker` best matches x after `from`, within `span` samples of lag.
Found findMarker(const std::vector<float>& x, std::size_t from, std::size_t span,
                 const std::vector<float>& marker)
{
    const std::size_t m = marker.size();
    double markerEnergy = 0;
    for (const float v : marker)
        markerEnergy += static_cast<double>(v) * v;
    std::vector<double> corr(span + 1, 0.0), energy(span + 1, 0.0);
    for (std::size_t lag = 0; lag <= span && from + lag + m <= x.size(); ++lag)
    {
        const float* p = x.data() + from + lag;
        double c = 0, e = 0;
        for (std::size_t i = 0; i < m; ++i)
        {
            c += static_cast<double>(p[i]) * marker[i];
            e += static_cast<double>(p[i]) * p[i];
        }
        corr[lag] = c;
        energy[lag] = e;
    }
    std::size_t best = 0;
    double bestScore = 0;
    for (std::size_t lag = 0; lag <= span; ++lag)
    {
        const double s = energy[lag] > 0 ? corr[lag] / std::sqrt(energy[lag] * markerEnergy) : 0.0;
        if (std::abs(s) > std::abs(bestScore))
        {
            bestScore = s;
            best = lag;
        }
    }
    Found f{static_cast<double>(best), bestScore};
    if (best > 0 && best < span)
    {
        const double a = corr[best - 1], b = corr[best], c = corr[best + 1];
        const double denom = a - 2 * b + c;
        if (denom != 0)
            f.lag += std::clamp(0.5 * (a - c) / denom, -0.5, 0.5);
    }
    return f;
}
// Where the pedal's impulse response starts, relative to `latency`: the response is measured by
// dividing the spectrum of the return by the signal's over the quietest sweep (where a pedal is
// closest to linear), and its start is the first sample within 64 before the latency whose
// magnitude reaches a tenth of the peak's.
int responseOnset(const std::vector<float>& x, const CaptureSignal& signal, std::size_t latency)
{
    constexpr std::size_t before = 64;
    const auto& sweeps = signal.section("sweeps");
    const auto n = static_cast<std::size_t>(3.0 * signal.sampleRate); // the first sweep
    std::size_t size = 1;
    while (size < 2 * n)
        size <<= 1;
    if (sweeps.begin + latency < before || sweeps.begin + latency - before + n > x.size())
        return 0;
    std::vector<std::complex<double>> s(size, 0.0), r(size, 0.0);
    for (std::size_t i = 0; i < n; ++i)
    {
        s[i] = signal.samples[sweeps.begin + i];
        r[i] = x[sweeps.begin + latency - before + i];
    }
    fft(s);
    fft(r);
    double peakPower = 0;
    for (const auto& v : s)
        peakPower = std::max(peakPower, std::norm(v));
    for (std::size_t k = 0; k < size; ++k) // r / s, regularised where the sweep has no energy
        r[k] = std::conj(r[k] * std::conj(s[k]) / (std::norm(s[k]) + 1e-6 * peakPower));
    fft(r); // the inverse, up to conjugation and scale, which the magnitudes do not see
    double peak = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < 4 * before; ++k)
        if (std::abs(r[k]) > peak)
        {
            peak = std::abs(r[k]);
            at = k;
        }
    std::size_t onset = at;
    for (std::size_t k = 0; k <= at; ++k)
        if (std::abs(r[k]) >= 0.1 * peak)
        {
            onset = k;
            break;
        }
    return static_cast<int>(onset) - static_cast<int>(before);
}
} // namespace

CheckedRecording checkRecording(const CaptureSignal& signal, const Audio& recording)
{
    CheckedRecording r;
    const double rate = signal.sampleRate;
    if (recording.sampleRate != rate)
    {
        r.error =
            format("the recording is at %.0f Hz but the signal at %.0f Hz: record at the signal's rate, "
                   "or make the signal at the recording's rate (signal --rate %.0f)",
                   recording.sampleRate, rate, recording.sampleRate);
        return r;
    }
    if (recording.channels.empty() || recording.frames() == 0)
    {
        r.error = "the recording is empty";
        return r;
    }

    // Several channels: take the one that carries the most, and say so.
    std::size_t channel = 0;
    double bestEnergy = -1;
    for (std::size_t c = 0; c < recording.channels.size(); ++c)
    {
        double e = 0;
        for (const float v : recording.channels[c])
            e += static_cast<double>(v) * v;
        if (e > bestEnergy)
        {
            bestEnergy = e;
            channel = c;
        }
    }
    r.channel = static_cast<int>(channel);
    if (recording.channels.size() > 1)
    {
        const bool same =
            std::all_of(recording.channels.begin() + 1, recording.channels.end(),
                        [&](const std::vector<float>& c) { return c == recording.channels[0]; });
        r.notes.push_back(
            format(same ? "the recording has %.0f identical channels; channel %.0f was used"
                        : "the recording has %.0f channels; channel %.0f, the louder, was used (record "
                          "the pedal's return on one channel)",
                   static_cast<double>(recording.channels.size()), channel + 1.0));
    }
    const auto& x = recording.channels[channel];

    const double seconds = static_cast<double>(x.size()) / rate;
    const double expected = static_cast<double>(signal.samples.size()) / rate;
    const double tail = static_cast<double>(signal.samples.size() - signal.section("tail").begin) / rate;
    if (seconds < expected - tail || seconds > expected + maxLatencySeconds + 5.0)
    {
        r.error =
            format("the recording is %.1f s long but the signal %.1f s: record the whole signal, starting "
                   "the recording at most %.0f s before the signal plays",
                   seconds, expected, maxLatencySeconds);
        return r;
    }

    // Clipping: samples at full scale, or runs of one level near it (an interface that clips a
    // little below full scale).
    std::size_t clipped = 0;
    float peak = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const float a = std::abs(x[i]);
        peak = std::max(peak, a);
        if (a >= 0.9999f || (a >= 0.9f && i >= 2 && x[i] == x[i - 1] && x[i] == x[i - 2]))
            ++clipped;
    }
    if (clipped > 8)
    {
        r.error = format("the return clips (%.0f samples at full scale): lower the pedal's level or the "
                         "interface's input gain by %.0f dB and record again",
                         static_cast<double>(clipped),
                         clipped > 2000  ? 9.0
                         : clipped > 200 ? 6.0
                                         : 3.0);
        return r;
    }
    const double peakDb = db(peak);
    if (peakDb < -45.0)
    {
        r.error =
            format("the return is too quiet (peak %.0f dBFS): check that the pedal is on and its output "
                   "reaches the interface, then raise the input gain by about %.0f dB",
                   peakDb, -12.0 - peakDb);
        return r;
    }

    // Markers: the start within the latency search, then the end at the same latency give or take
    // what a clock mismatch could add over the signal's length.
    const auto m = signal.marker.size();
    const auto span = static_cast<std::size_t>(maxLatencySeconds * rate);
    const Found start = findMarker(x, signal.startMarker, span, signal.marker);
    constexpr double found = 0.25;
    if (std::abs(start.score) < found)
    {
        r.error = "start marker not found: start recording before the signal plays (at most 1 s before), "
                  "play the signal from its beginning, and check that the pedal's output reaches the input";
        return r;
    }
    const auto latency = static_cast<std::size_t>(std::lround(start.lag));
    const std::size_t slack = static_cast<std::size_t>(0.05 * rate); // 50 ms: some 280 ppm of drift
    const std::size_t endFrom = signal.endMarker + latency >= slack ? signal.endMarker + latency - slack : 0;
    if (endFrom + 2 * slack + m > x.size())
    {
        r.error = "end marker not found: the recording stops before the signal ends; record until the signal "
                  "has finished";
        return r;
    }
    const Found end = findMarker(x, endFrom, 2 * slack, signal.marker);
    if (std::abs(end.score) < found)
    {
        r.error =
            "end marker not found: the recording was cut or the signal was interrupted during playback; "
            "record the whole signal in one go";
        return r;
    }
    r.latency = static_cast<int>(latency);
    r.drift = (static_cast<double>(endFrom) + end.lag) -
              (static_cast<double>(signal.startMarker) + start.lag) -
              static_cast<double>(signal.endMarker - signal.startMarker);
    if (std::abs(r.drift) > 1.0)
    {
        const double ppm = r.drift / static_cast<double>(signal.endMarker - signal.startMarker) * 1e6;
        r.error = format("clock drift: the end marker is %.1f samples off where the start marker puts it "
                         "(%.0f ppm): play and record through one interface, on one clock",
                         std::abs(r.drift), std::abs(ppm));
        return r;
    }

    // The marker's peak also carries the pedal's own delay in the marker's band: the return is
    // moved back to where the pedal's response starts instead, a sample early, so that the model
    // (which can add delay, never take it away) has nothing to anticipate and adds next to none
    // to what the pedal has.
    const int onset = std::clamp(responseOnset(x, signal, latency) - 1, -64, 0);
    const std::size_t shift = static_cast<std::size_t>(std::max<long>(0, static_cast<long>(latency) + onset));
    r.shift = static_cast<int>(shift);
    r.aligned.assign(signal.samples.size(), 0.0f);
    for (std::size_t i = 0; i < r.aligned.size() && i + shift < x.size(); ++i)
        r.aligned[i] = x[i + shift];

    // The same as the signal: nothing was in the loop.
    const auto& playing = signal.section("playing");
    double diff = 0, energy = 0;
    for (std::size_t i = playing.begin; i < playing.end; ++i)
    {
        const double d =
            (i + latency < x.size() ? static_cast<double>(x[i + latency]) : 0.0) - signal.samples[i];
        diff += d * d;
        energy += static_cast<double>(signal.samples[i]) * signal.samples[i];
    }
    if (diff <= 1e-6 * energy)
    {
        r.error = "the return is identical to the signal: the pedal is bypassed or not connected (check its "
                  "switch and the cables to and from it)";
        return r;
    }

    // Polarity, on the quietest sweep and noise where a pedal is closest to linear.
    double dotLow = 0;
    const auto& sweeps = signal.section("sweeps");
    const auto& noise = signal.section("noise");
    for (const auto* s : {&sweeps, &noise})
        for (std::size_t i = s->begin; i < s->begin + (s->end - s->begin) / 4; ++i)
            dotLow += static_cast<double>(r.aligned[i]) * signal.samples[i];
    if (dotLow < 0 && start.score < 0)
    {
        r.inverted = true;
        for (auto& v : r.aligned)
            v = -v;
        r.notes.push_back(
            "the return's polarity is inverted (by the pedal or the cabling); it was turned back "
            "for training");
    }

    const auto& quiet = signal.section("silence");
    double noiseEnergy = 0;
    const std::size_t from = quiet.begin + (quiet.end - quiet.begin) / 5; // past the marker's decay
    for (std::size_t i = from; i < quiet.end; ++i)
        noiseEnergy += static_cast<double>(r.aligned[i]) * r.aligned[i];
    r.noiseFloorDb = 10.0 * std::log10(noiseEnergy / static_cast<double>(quiet.end - from) + 1e-20);
    return r;
}
} // namespace capture
