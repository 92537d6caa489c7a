// The small filters under the tone stack, the Tight control and the resampling island, each on its
// own: the tone stack's section is the textbook one, the eight-sample form is the same pair of
// sections, and the high-pass has the response and limits it claims.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "audio/BiquadPairBlocks.h"
#include "audio/RBJBiquad.h"
#include "audio/RBJHighPass.h"
#include "audio/ToneSection.h"

namespace
{
// A fixed seed makes each run repeat the same samples, and different seeds give the two channels
// different signals, so a mix-up between them shows.
std::vector<float> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (auto& v : x)
        v = u(rng);
    return x;
}

// Steady-state gain of a high-pass at f, from a sine after the transient.
double gainAt(double f, double corner, double rate)
{
    RBJHighPass hp;
    hp.setParams(rate, corner, 0.7071);
    // One second of samples is run in place and only its second half is measured, which leaves the
    // transient half a second to die away. The sine has amplitude 1, so the peak in decibels is
    // the gain.
    const int n = static_cast<int>(rate);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = std::sin(2.0 * 3.14159265358979323846 * f * i / rate);
    hp.process(x.data(), n);
    double peak = 0;
    for (int i = n / 2; i < n; ++i)
        peak = std::max(peak, std::abs(x[static_cast<std::size_t>(i)]));
    return 20.0 * std::log10(peak);
}
} // namespace

TEST(ToneSection, IsTheTransposedDirectFormSectionWithinRounding)
{
    // The short-chain arrangement must be the same filter as the textbook step, state for state:
    // in the deep bass (a 20 Hz high-pass, poles near 1), a boosted peak and a shelf.
    using Maker = juce::dsp::IIR::ArrayCoefficients<double>;
    constexpr double rate = 44100.0;
    const std::array<std::array<double, 6>, 3> designs = {Maker::makeHighPass(rate, 20.0),
                                                          Maker::makePeakFilter(rate, 850.0, 4.0, 3.0),
                                                          Maker::makeLowShelf(rate, 500.0, 0.7071, 0.25)};
    const auto x = noise(20000, 5);
    for (const auto& design : designs)
    {
        ToneSection section;
        RBJBiquadOf<double> textbook;
        section.setCoefficients(design);
        textbook.setCoefficients(design);
        double worst = 0.0;
        for (const float v : x)
        {
            worst = std::max(worst, std::abs(section.process(v) - textbook.process(v)));
            worst = std::max({worst, std::abs(section.s1 - textbook.s1), std::abs(section.s2 - textbook.s2)});
        }
        EXPECT_LT(worst, 1e-12) << design[0];
    }
}

TEST(TightHighPass, CutsBelowItsCornerAndPassesAbove)
{
    for (const double rate : {44100.0, 96000.0})
    {
        // A second-order high-pass with Q 0.7071 is 3 dB down at its corner. 50 Hz lies two
        // octaves below 200 Hz, hence 2 x 12 = 24 dB.
        EXPECT_NEAR(gainAt(200.0, 200.0, rate), -3.0, 0.2) << rate;
        EXPECT_NEAR(gainAt(50.0, 200.0, rate), -24.0, 1.0) << rate; // 12 dB per octave
        EXPECT_NEAR(gainAt(2000.0, 200.0, rate), 0.0, 0.1) << rate;
    }
}

TEST(TightHighPass, KeepsItsCornerInsideTheBandAndItsDesignOnNonsense)
{
    RBJHighPass low, oneHz;
    low.setParams(48000, 0.01, 0.7071);
    oneHz.setParams(48000, 1.0, 0.7071);
    EXPECT_EQ(low.b0, oneHz.b0);
    EXPECT_EQ(low.a1, oneHz.a1);

    RBJHighPass high, limit;
    // 40000 Hz is above the 24000 Hz Nyquist limit and is pulled down to 0.45 x 48000 = 21600 Hz.
    // Coefficients compare exactly because both calls must end in the same design.
    high.setParams(48000, 40000, 0.7071);
    limit.setParams(48000, 0.45 * 48000, 0.7071);
    EXPECT_EQ(high.b0, limit.b0);
    EXPECT_EQ(high.a2, limit.a2);

    // Tight at zero asks for 0 Hz: that is 1 Hz, the chain's floor.
    RBJHighPass zero;
    zero.setParams(48000, 0.0, 0.7071);
    EXPECT_EQ(zero.a1, oneHz.a1);

    RBJHighPass kept;
    kept.setParams(48000, 300, 0.7071);
    const auto design = std::array{kept.b0, kept.b1, kept.b2, kept.a1, kept.a2};
    constexpr double nan = std::numeric_limits<double>::quiet_NaN(),
                     inf = std::numeric_limits<double>::infinity();
    for (const double bad : {nan, inf})
    {
        // A corner that is not finite is ignored, not clamped: infinity keeps the 300 Hz design,
        // while 40000 Hz above became 21600 Hz.
        kept.setParams(48000, bad, 0.7071);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(design, (std::array{kept.b0, kept.b1, kept.b2, kept.a1, kept.a2})) << "corner " << bad;
    }
    // Unlike the corner, a rate of zero or below has no nearest usable value here, so the call
    // leaves the old design alone.
    for (const double bad : {nan, inf, -5.0, 0.0})
    {
        kept.setParams(bad, 300, 0.7071);
        EXPECT_EQ(design, (std::array{kept.b0, kept.b1, kept.b2, kept.a1, kept.a2})) << "rate " << bad;
    }
}

TEST(TightHighPass, ThePairGivesEachChannelItsOwnRun)
{
    RBJHighPass a, b, pairA, pairB;
    a.setParams(48000, 150, 0.7071);
    b.setParams(48000, 150, 0.7071);
    // Copied after the design and before the run, so each pair member starts exactly like its
    // single twin.
    pairA = a;
    pairB = b;
    const auto fl = noise(777, 3), fr = noise(777, 4);
    std::vector<double> l(fl.begin(), fl.end()), r(fr.begin(), fr.end()), pl = l, pr = r;
    a.process(l.data(), 777);
    b.process(r.data(), 777);
    RBJHighPass::processPair(pairA, pl.data(), pairB, pr.data(), 777);
    EXPECT_EQ(l, pl);
    EXPECT_EQ(r, pr);
    // Equal output alone would not show that the next block continues alike; the state left behind
    // must match too.
    EXPECT_TRUE(a.sameStateAs(pairA));
    EXPECT_TRUE(b.sameStateAs(pairB));
}

TEST(TightHighPass, IsTheDirectFormSectionWhereverTheStreamIsCut)
{
    // Eight samples at a time, the section must stay the textbook one sample at a time, through
    // a corner that moves between calls at a sample off its eight-sample grid, and the result
    // must not depend on how the stream is cut while the corner stays put.
    constexpr double rate = 44100.0;
    const auto in = noise(6000, 9);
    struct Plain
    {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double step(double x)
        {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    const auto plainOf = [](const RBJHighPass& f) { return Plain{f.b0, f.b1, f.b2, f.a1, f.a2}; };
    const std::vector<std::vector<int>> cuts = {{6000}, {1, 7, 8, 13, 512, 3}, {8}, {5}, {1021}};
    std::vector<double> first;
    for (const auto& pieces : cuts)
    {
        RBJHighPass block;
        block.setParams(rate, 1.0, 0.7071);
        Plain plain = plainOf(block);
        std::vector<double> out(in.begin(), in.end());
        double worst = 0.0;
        for (int at = 0, k = 0; at < 6000; ++k)
        {
            const int n = std::min(pieces[static_cast<std::size_t>(k) % pieces.size()], 6000 - at);
            block.process(out.data() + at, n);
            for (int i = at; i < at + n; ++i)
                worst = std::max(worst, std::abs(out[static_cast<std::size_t>(i)] -
                                                 plain.step(in[static_cast<std::size_t>(i)])));
            at += n;
        }
        EXPECT_LT(worst, 1e-9); // a 1 Hz section: its poles sit 1e-4 from 1
        if (first.empty())
            first = out;
        else
            EXPECT_EQ(out, first);
    }

    RBJHighPass moving;
    moving.setParams(rate, 80.0, 0.7071);
    Plain plain = plainOf(moving);
    std::vector<double> out(in.begin(), in.end());
    double worst = 0.0;
    for (int at = 0; at < 6000; at += 301)
    {
        const int n = std::min(301, 6000 - at);
        const double corner = 80.0 + 3.0 * at / 301.0;
        moving.setParams(rate, corner, 0.7071);
        const Plain moved = plainOf(moving);
        plain.b0 = moved.b0, plain.b1 = moved.b1, plain.b2 = moved.b2, plain.a1 = moved.a1,
        plain.a2 = moved.a2;
        moving.process(out.data() + at, n);
        for (int i = at; i < at + n; ++i)
            worst = std::max(worst, std::abs(out[static_cast<std::size_t>(i)] -
                                             plain.step(in[static_cast<std::size_t>(i)])));
    }
    EXPECT_LT(worst, 1e-11);
}

TEST(TightHighPass, StartsAgainAfterBrokenInput)
{
    RBJHighPass hp;
    hp.setParams(48000, 1.0, 0.7071);
    std::vector<double> spike(64, 0.0);
    spike[0] = 1e6;
    hp.process(spike.data(), 64);
    const std::vector<double> quiet(64, 0.1), loud(64, 1e6);
    // At a 1 Hz corner the 1e6 spike has hardly decayed after 64 samples. With 100 as the limit, a
    // block still at 1e6 leaves the state alone, and one at 0.1 clears it.
    hp.restartAfterBrokenInput(100.0, loud.data(), 64);
    EXPECT_FALSE(hp.sameStateAs(RBJHighPass{})) << "still broken input coming: keep going";
    hp.restartAfterBrokenInput(100.0, quiet.data(), 64);
    EXPECT_TRUE(hp.sameStateAs(RBJHighPass{}));

    // A NaN in the feedback memory would return in every later output, so it is planted directly.
    // The result says whether a reset was needed: true once, then false.
    hp.y1 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(hp.recoverIfBroken());
    EXPECT_TRUE(hp.sameStateAs(RBJHighPass{}));
    EXPECT_FALSE(hp.recoverIfBroken());
}

TEST(BiquadPairBlocks, IsThePairOfSectionsAndDoesNotDependOnHowTheStreamIsCut)
{
    // The island's low-pass pairs (host side at 96 kHz, model side for 44.1 kHz) and a resonant
    // pair: within float rounding of the plain recursion, and bit for bit the same whether the
    // stream comes whole or in pieces of every length class (under a block, a block, across
    // blocks, ending inside one).
    using Design = juce::dsp::IIR::ArrayCoefficients<float>;
    struct Case
    {
        const char* what;
        std::array<float, 6> first, second;
    };
    // The Q values 0.5411961 and 1.3065629 are those of a fourth-order Butterworth low-pass split
    // into two sections; their product, 0.7071, puts the pair 3 dB down at the cutoff.
    const Case cases[] = {
        {"host side, 96 kHz", Design::makeLowPass(96000.0, 21500.0f, 0.5411961f),
         Design::makeLowPass(96000.0, 21500.0f, 1.3065629f)},
        {"model side for 44.1 kHz", Design::makeLowPass(48000.0, 19845.0f, 0.5411961f),
         Design::makeLowPass(48000.0, 19845.0f, 1.3065629f)},
        {"resonant", {0.2f, 0.4f, 0.2f, 1.0f, -0.5f, 0.3f}, {1.1f, -1.7f, 0.8f, 1.0f, -1.6f, 0.7f}},
    };
    // Each list must add up to 942, which is 117 blocks of eight and 6 samples over, so even the
    // uncut stream ends inside a block. That uncut run is the reference for the others.
    const std::vector<std::vector<int>> cuts = {
        {942}, {1, 7, 8, 9, 64, 250, 3, 600}, {5, 5, 5, 927}, {3, 939}};
    const auto x = noise(942, 3);
    for (const auto& c : cases)
    {
        RBJBiquad first, second;
        first.setCoefficients(c.first);
        second.setCoefficients(c.second);
        BiquadPairBlocks blocks;
        blocks.design(first, second);

        std::vector<std::vector<float>> outputs;
        for (const auto& pieces : cuts)
        {
            // The design is shared by all the cuts while the state is separate, so each cut starts
            // from silence and carries its own memory from piece to piece.
            BiquadPairBlocks::State state;
            std::vector<float> y(x.size());
            std::size_t at = 0;
            for (const int n : pieces)
            {
                blocks.run(state, x.data() + at, y.data() + at, n);
                at += static_cast<std::size_t>(n);
            }
            ASSERT_EQ(at, x.size());
            outputs.push_back(y);
        }
        for (std::size_t k = 1; k < outputs.size(); ++k)
            EXPECT_EQ(outputs[k], outputs[0]) << c.what << ", cut " << k;

        // The eight-sample form rounds differently from the sample-by-sample recursion, so this
        // check allows a tolerance. The uncut output is enough here, since the other cuts were
        // just compared with it exactly.
        float worst = 0.0f;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::abs(outputs[0][i] - second.process(first.process(x[i]))));
        EXPECT_LT(worst, 2e-6f) << c.what;
    }
}
