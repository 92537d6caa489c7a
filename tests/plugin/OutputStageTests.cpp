#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "audio/OutputStage.h"

namespace
{
using Maker = juce::dsp::IIR::ArrayCoefficients<double>;
constexpr double rate = 48000.0;
constexpr int length = 2048;

OutputStage designedStage()
{
    OutputStage stage;
    stage.prepare(Maker::makeHighPass(rate, 20.0));
    stage.setTone(Maker::makeLowShelf(rate, 500.0, 0.7071, 0.5),
                  Maker::makeHighShelf(rate, 2000.0, 0.7071, 2.0),
                  Maker::makePeakFilter(rate, 850.0, 2.0, 1.8));
    return stage;
}

std::vector<double> noise(int seed)
{
    juce::Random rng(seed);
    std::vector<double> x(length);
    for (auto& v : x)
        v = 0.5 * (2.0 * rng.nextDouble() - 1.0);
    return x;
}

// Runs the stage over the channels in blocks of 256, with a gain that glides over the second block
// when `glide` is set.
std::vector<std::vector<float>> run(OutputStage stage, const std::vector<std::vector<double>>& in, bool glide)
{
    const int channels = static_cast<int>(in.size());
    std::vector<std::vector<float>> out(in.size(), std::vector<float>(length));
    std::vector<float> ramp(256);
    for (int start = 0, block = 0; start < length; start += 256, ++block)
    {
        const double* ins[2] = {in[0].data() + start,
                                in[static_cast<std::size_t>(channels - 1)].data() + start};
        float* outs[2] = {out[0].data() + start, out[static_cast<std::size_t>(channels - 1)].data() + start};
        for (int i = 0; i < 256; ++i)
            ramp[static_cast<std::size_t>(i)] = 0.5f + static_cast<float>(i) / 512.0f;
        stage.process(ins, outs, channels, 256, 0.75f, glide && block == 1 ? ramp.data() : nullptr);
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
} // namespace

TEST(OutputStage, EveryPathGivesEachChannelItsOwnRunBitForBit)
{
    // Two different channels run side by side in lanes, identical ones share one run, and a
    // gliding gain runs each channel alone: each must be the same as a single channel run alone.
    const auto left = noise(1), right = noise(2);
    for (const bool glide : {false, true})
    {
        const auto aloneLeft = run(designedStage(), {left}, glide)[0];
        const auto aloneRight = run(designedStage(), {right}, glide)[0];
        const auto pair = run(designedStage(), {left, right}, glide);
        EXPECT_TRUE(sameBits(pair[0], aloneLeft)) << glide;
        EXPECT_TRUE(sameBits(pair[1], aloneRight)) << glide;
        const auto twins = run(designedStage(), {left, left}, glide);
        EXPECT_TRUE(sameBits(twins[0], aloneLeft)) << glide;
        EXPECT_TRUE(sameBits(twins[1], aloneLeft)) << glide;
    }
}

TEST(OutputStage, BrokenInputIsBoundedAndTheStateStartsAgain)
{
    OutputStage stage = designedStage();
    std::vector<double> in(256, std::numeric_limits<double>::infinity());
    std::vector<float> out(256);
    const double* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    stage.process(ins, outs, 1, 256, 1.0f, nullptr);
    for (const float v : out)
        ASSERT_TRUE(std::isfinite(v));
    // The next block of silence comes out as silence: no NaN or overflow stayed in a section.
    std::fill(in.begin(), in.end(), 0.0);
    stage.process(ins, outs, 1, 256, 1.0f, nullptr);
    for (const float v : out)
        ASSERT_EQ(v, 0.0f);
}

TEST(OutputStage, FlatTonesAreLeftOutWithoutChangingTheSound)
{
    // A band at 0 dB does nothing but round, so the stage leaves it out; one just turned flat
    // still rings out what it holds. Block by block the tone designs change (flat, cut, flat,
    // boost) and the result must stay with JUCE's own sections run in full throughout.
    using Filter = juce::dsp::IIR::Filter<double>;
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    const auto highPass = Maker::makeHighPass(rate, 20.0);
    const auto tones = [](double lowGain, double midGain)
    {
        return std::array<OutputStage::Coefficients, 3>{Maker::makeLowShelf(rate, 500.0, 0.7071, lowGain),
                                                        Maker::makeHighShelf(rate, 2000.0, 0.7071, 1.0),
                                                        Maker::makePeakFilter(rate, 850.0, 2.0, midGain)};
    };
    const std::array<std::array<OutputStage::Coefficients, 3>, 6> perBlock = {
        tones(1.0, 1.0), tones(0.5, 1.0), tones(1.0, 1.0), tones(1.0, 2.0), tones(1.0, 1.0), tones(1.0, 1.0)};

    OutputStage stage;
    stage.prepare(highPass);
    std::array<Filter, 4> reference;
    reference[3].coefficients = new Coefficients(highPass);
    const auto in = noise(3);
    std::vector<float> out(256);
    double worst = 0.0;
    for (std::size_t block = 0; block < perBlock.size(); ++block)
    {
        const auto& t = perBlock[block];
        stage.setTone(t[0], t[1], t[2]);
        for (std::size_t k = 0; k < 3; ++k)
            reference[k].coefficients = new Coefficients(t[k]);
        const double* ins[1] = {in.data() + block * 256};
        float* outs[1] = {out.data()};
        stage.process(ins, outs, 1, 256, 0.75f, nullptr);
        for (int i = 0; i < 256; ++i)
        {
            double y = in[block * 256 + static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < 3; ++k)
                y = reference[k].processSample(y);
            y = reference[3].processSample(0.75 * y);
            worst = std::max(worst, std::abs(static_cast<double>(out[static_cast<std::size_t>(i)]) - y));
        }
    }
    // Single precision output: within a float rounding of the reference, not a band's ring-out.
    EXPECT_LT(worst, 1e-7);
}
