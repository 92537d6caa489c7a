#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>

#include "DemoRiff.h"
#include "Fft.h"
#include "GuitarSynth.h"

namespace
{
// Shares of the energy below 500 Hz, 500 Hz-1 kHz, 1-4 kHz and above 4 kHz (DC and below 20 Hz
// left out), in percent.
using Shares = std::array<double, 4>;

std::vector<double> powerSpectrum(const std::vector<double>& x)
{
    std::size_t n = 1;
    while (n < x.size())
        n *= 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < x.size(); ++i)
        a[i] = x[i];
    capture::fft(a);
    std::vector<double> p(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        p[k] = std::norm(a[k]);
    return p;
}

double binHz(std::size_t bins, double rate)
{
    return rate / (2.0 * static_cast<double>(bins));
}

Shares bandShares(const std::vector<double>& x, double rate)
{
    const auto p = powerSpectrum(x);
    const double hz = binHz(p.size(), rate);
    Shares s{};
    double total = 0;
    for (std::size_t k = 0; k < p.size(); ++k)
    {
        const double f = static_cast<double>(k) * hz;
        if (f < 20)
            continue;
        s[f < 500 ? 0 : f < 1000 ? 1 : f < 4000 ? 2 : 3] += p[k];
        total += p[k];
    }
    for (auto& v : s)
        v *= 100.0 / total;
    return s;
}

double octaveDb(const std::vector<double>& p, double centre, double rate)
{
    const double hz = binHz(p.size(), rate);
    double e = 0;
    for (std::size_t k = 0; k < p.size(); ++k)
        if (const double f = static_cast<double>(k) * hz;
            f >= centre / std::sqrt(2.0) && f < centre * std::sqrt(2.0))
            e += p[k];
    return 10.0 * std::log10(e);
}

std::vector<double> played(guitar::Kind kind, double rate)
{
    guitar::Random rng{99};
    std::vector<double> all;
    for (int i = 0; i < 6; ++i)
    {
        auto p = guitar::phrase(kind, 6.0, rate, rng);
        guitar::normalisePeak(p, -6.0);
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

void expectNear(const Shares& got, const Shares& want, double points, const char* what)
{
    for (std::size_t b = 0; b < 4; ++b)
        EXPECT_NEAR(got[b], want[b], points) << what << ", band " << b;
}
} // namespace

// Band energies of clean electric guitar recorded from a General MIDI soundfont's samples
// (rendered dry by fluidsynth; tools/profiles/recorded.py measures them). A synth that excites
// or picks up mostly the 1-4 kHz region, as our first one did (11 % below 500 Hz), fails.
TEST(GuitarSynth, CleanPlayingHasTheBandEnergiesOfRecordedGuitar)
{
    struct Case
    {
        guitar::Kind kind;
        Shares recorded;
    };
    const Case cases[] = {
        {guitar::Kind::openChords, {82.4, 11.5, 6.1, 0.02}},
        {guitar::Kind::powerChords, {86.4, 12.3, 1.3, 0.01}},
        {guitar::Kind::fingerpicking, {82.9, 14.4, 2.7, 0.0}},
        {guitar::Kind::lowNotes, {97.0, 2.9, 0.1, 0.0}},
    };
    for (const double rate : {48000.0, 96000.0})
        for (const auto& c : cases)
            expectNear(bandShares(played(c.kind, rate), rate), c.recorded, 7.0, guitar::kindName(c.kind));
}

TEST(GuitarSynth, PalmMutesAndFingersAreDarkerThanHardAttacks)
{
    const double rate = 48000;
    const auto hard = bandShares(played(guitar::Kind::hardAttacks, rate), rate);
    for (const auto kind : {guitar::Kind::palmMutes, guitar::Kind::fingerpicking})
    {
        const auto soft = bandShares(played(kind, rate), rate);
        EXPECT_GT(soft[0], hard[0] + 10) << guitar::kindName(kind);
        EXPECT_LT(soft[2], hard[2]) << guitar::kindName(kind);
    }
}

// The demo riff is low power chords, chugs and a short lick: it must sound like a guitar, with
// its lows at least as strong as its 1 kHz octave (the first riff had them 24.5 dB down).
TEST(DemoRiff, HasTheSpectrumOfRecordedGuitar)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        const auto riff = guitar::demoRiff(rate);
        const std::vector<double> x(riff.begin(), riff.end());
        expectNear(bandShares(x, rate), {81.0, 10.0, 9.0, 0.1}, 6.0, "demo riff");
        const auto p = powerSpectrum(x);
        EXPECT_GT(octaveDb(p, 125, rate), octaveDb(p, 1000, rate) - 3.0) << rate;
    }
}

TEST(DemoRiff, IsTheSameEveryTimeAndPeaksJustUnderMinusSixDb)
{
    const auto a = guitar::demoRiff(48000), b = guitar::demoRiff(48000);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(8 * 48000));
    EXPECT_EQ(a, b);
    float peak = 0;
    for (const float v : a)
        peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, 0.5f);
    EXPECT_GT(peak, 0.45f);
}
