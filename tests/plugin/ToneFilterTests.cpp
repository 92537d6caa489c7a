#include <gtest/gtest.h>

#include <complex>

#include "TestHelpers.h"

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;
constexpr int irLength = 1 << 16;

// The track layouts the filters run in: each takes its own path through them (two channels side
// by side, one run shared by identical channels, a single channel).
enum class Layout
{
    stereoDifferent,
    stereoIdentical,
    mono
};
constexpr Layout allLayouts[] = {Layout::stereoDifferent, Layout::stereoIdentical, Layout::mono};

const char* nameOf(Layout layout)
{
    return layout == Layout::mono ? "mono" : (layout == Layout::stereoIdentical ? "identical" : "different");
}

// The processor's impulse response with both pedals bypassed and the gate off. At 48 kHz the
// pedals add no delay, so what remains is Tight, the EQ and the 20 Hz output high-pass. With
// different channels the right one carries a later, smaller impulse, so both differ from the
// first sample on.
std::vector<float> impulseResponse(const std::vector<std::pair<const char*, float>>& settings,
                                   Layout layout = Layout::stereoDifferent)
{
    CobblewortAudioProcessor p;
    if (layout == Layout::mono)
    {
        EXPECT_TRUE(makeMono(p));
    }
    makePlain(p);
    for (const auto& [id, value] : settings)
        setParam(p, id, value);
    p.prepareToPlay(rate, 4096);
    juce::AudioBuffer<float> buffer(layout == Layout::mono ? 1 : 2, irLength);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    if (layout == Layout::stereoIdentical)
        buffer.setSample(1, 0, 1.0f);
    else if (layout == Layout::stereoDifferent)
        buffer.setSample(1, 7, 0.25f);
    processInBlocks(p, buffer, 4096);
    return {buffer.getReadPointer(0), buffer.getReadPointer(0) + irLength};
}

double gainDbAt(const std::vector<float>& ir, double frequency)
{
    std::complex<double> sum;
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    for (size_t i = 0; i < ir.size(); ++i)
        sum += static_cast<double>(ir[i]) * std::polar(1.0, -w * static_cast<double>(i));
    return 20.0 * std::log10(std::abs(sum));
}

// The fixed 20 Hz output high-pass, taken out so the other stages can be seen alone.
double outputHighPassDb(double frequency)
{
    const auto hp = juce::dsp::IIR::Coefficients<float>::makeHighPass(rate, 20.0f);
    return juce::Decibels::gainToDecibels(hp->getMagnitudeForFrequency(frequency, rate), -300.0);
}

double stageGainDb(const std::vector<float>& ir, double frequency)
{
    return gainDbAt(ir, frequency) - outputHighPassDb(frequency);
}
} // namespace

TEST(ToneFilters, DefaultsAreFlatApartFromTheOutputHighPass)
{
    for (const Layout layout : allLayouts)
    {
        const auto ir = impulseResponse({}, layout);
        for (const double f : {40.0, 100.0, 500.0, 850.0, 2000.0, 5000.0, 10000.0, 18000.0})
            EXPECT_NEAR(stageGainDb(ir, f), 0.0, 0.01) << f << " Hz, " << nameOf(layout);
        EXPECT_NEAR(gainDbAt(ir, 20.0), -3.01, 0.05) << nameOf(layout); // the output high-pass corner
    }
}

TEST(ToneFilters, TightIsASecondOrderHighPassAtItsCorner)
{
    for (const Layout layout : allLayouts)
    {
        const auto ir = impulseResponse({{"tight", 0.6f}}, layout);
        EXPECT_NEAR(stageGainDb(ir, 600.0), -3.01, 0.05) << nameOf(layout);
        EXPECT_NEAR(stageGainDb(ir, 60.0), -40.0, 0.5) << nameOf(layout); // 12 dB per octave below the corner
        EXPECT_NEAR(stageGainDb(ir, 12000.0), 0.0, 0.02) << nameOf(layout);
    }
}

TEST(ToneFilters, ToneTiltsLowsAgainstHighs)
{
    const struct
    {
        float tone;
        double lowDb, highDb;
    } cases[] = {{100.0f, -6.0, 6.0}, {-100.0f, 6.0, -6.0}, {50.0f, -3.0, 3.0}};
    for (const Layout layout : allLayouts)
        for (const auto& c : cases)
        {
            const auto ir = impulseResponse({{"tone", c.tone}}, layout);
            EXPECT_NEAR(stageGainDb(ir, 40.0), c.lowDb, 0.15) << c.tone << ", " << nameOf(layout);
            EXPECT_NEAR(stageGainDb(ir, 16000.0), c.highDb, 0.15) << c.tone << ", " << nameOf(layout);
            EXPECT_NEAR(stageGainDb(ir, 1000.0), 0.0, 1.5) << c.tone; // the middle barely moves
        }
}

TEST(ToneFilters, MidBoostsAroundItsCentreAndShapeNarrowsIt)
{
    for (const Layout layout : allLayouts)
    {
        const auto wide = impulseResponse({{"mid", 8.0f}, {"shape", 0.5f}}, layout);
        const auto narrow = impulseResponse({{"mid", 8.0f}, {"shape", 4.0f}}, layout);
        EXPECT_NEAR(stageGainDb(wide, 850.0), 8.0, 0.05) << nameOf(layout);
        EXPECT_NEAR(stageGainDb(narrow, 850.0), 8.0, 0.05) << nameOf(layout);
        EXPECT_GT(stageGainDb(wide, 1700.0), stageGainDb(narrow, 1700.0) + 3.0) << nameOf(layout);
        EXPECT_NEAR(stageGainDb(narrow, 5000.0), 0.0, 0.3) << nameOf(layout);

        const auto cut = impulseResponse({{"mid", -8.0f}}, layout);
        EXPECT_NEAR(stageGainDb(cut, 850.0), -8.0, 0.05) << nameOf(layout);
    }
}

TEST(ToneFilters, KnobMovesKeepFilterStateSoNothingClicks)
{
    // A 100 Hz sine while Tone is turned from 0 to +100 % over a quarter second, one step per
    // block: the sections keep their state, so the output follows the changing tilt with no jump
    // beyond a few times the sine's own slope. Resetting the state at each change would click.
    CobblewortAudioProcessor p;
    makePlain(p);
    p.prepareToPlay(rate, 300);
    juce::AudioBuffer<float> sine(2, 48000);
    for (int i = 0; i < sine.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            sine.setSample(c, i,
                           0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 100.0f * i / 48000.0f));

    juce::MidiBuffer midi;
    float largestStep = 0.0f;
    float previous = 0.0f;
    for (int start = 0, block = 0; start < sine.getNumSamples(); start += 300, ++block)
    {
        if (block >= 80 && block <= 120)
            setParam(p, "tone", 2.5f * static_cast<float>(block - 80));
        juce::AudioBuffer<float> piece(sine.getArrayOfWritePointers(), 2, start, 300);
        p.processBlock(piece, midi);
        for (int i = 0; i < 300; ++i)
        {
            if (start + i > 4800)
                largestStep = std::max(largestStep, std::abs(piece.getSample(0, i) - previous));
            previous = piece.getSample(0, i);
        }
    }
    const float sineSlope = 0.5f * 2.0f * juce::MathConstants<float>::pi * 100.0f / 48000.0f;
    EXPECT_LT(largestStep, 2.0f * sineSlope);
    // And the Tone change did take effect: the low sine now sits about 6 dB down.
    EXPECT_NEAR(juce::Decibels::gainToDecibels(sine.getMagnitude(0, 43200, 4800) / 0.5f), -6.0, 0.5);
}

TEST(ToneFilters, TightIgnoresTinyMovesButEqFollowsAnyChange)
{
    const auto run = [](float tightStep, float toneStep)
    {
        CobblewortAudioProcessor p;
        makePlain(p);
        p.parameters.getRawParameterValue("tight")->store(0.3f);
        p.prepareToPlay(rate, 256);
        auto signal = noiseBuffer(2, 2048, 0.5f);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> first(signal.getArrayOfWritePointers(), 2, 0, 1024);
        p.processBlock(first, midi);
        p.parameters.getRawParameterValue("tight")->store(0.3f + tightStep);
        p.parameters.getRawParameterValue("tone")->store(toneStep);
        juce::AudioBuffer<float> second(signal.getArrayOfWritePointers(), 2, 1024, 1024);
        p.processBlock(second, midi);
        return signal;
    };
    const auto still = run(0.0f, 0.0f);
    const auto tinyTight = run(0.000005f, 0.0f);
    const auto tinyTone = run(0.0f, 0.001f);
    bool toneChangedSomething = false;
    for (int i = 0; i < 2048; ++i)
    {
        ASSERT_EQ(tinyTight.getSample(0, i), still.getSample(0, i)) << i;
        toneChangedSomething |= tinyTone.getSample(0, i) != still.getSample(0, i);
    }
    EXPECT_TRUE(toneChangedSomething);
}

TEST(ToneFilters, ShelvesAndPeakSitAtTheirCornerFrequencies)
{
    // The whole EQ against its three designed sections: low shelf at 500 Hz, high shelf at 2 kHz,
    // peak at 850 Hz. Corners an octave off would miss by decibels around the corners.
    using Maker = juce::dsp::IIR::Coefficients<float>;
    const auto low = Maker::makeLowShelf(rate, 500.0f, 0.7071f, juce::Decibels::decibelsToGain(-6.0f));
    const auto high = Maker::makeHighShelf(rate, 2000.0f, 0.7071f, juce::Decibels::decibelsToGain(6.0f));
    const auto peak = Maker::makePeakFilter(rate, 850.0f, 2.0f, juce::Decibels::decibelsToGain(5.0f));
    for (const Layout layout : allLayouts)
    {
        const auto ir = impulseResponse({{"tone", 100.0f}, {"mid", 5.0f}, {"shape", 2.0f}}, layout);
        for (const double f : {250.0, 500.0, 700.0, 850.0, 1200.0, 2000.0, 4000.0})
        {
            const double designed = juce::Decibels::gainToDecibels(low->getMagnitudeForFrequency(f, rate) *
                                                                   high->getMagnitudeForFrequency(f, rate) *
                                                                   peak->getMagnitudeForFrequency(f, rate));
            EXPECT_NEAR(stageGainDb(ir, f), designed, 0.05) << f << " Hz, " << nameOf(layout);
        }
    }
}

TEST(ToneFilters, PreparingAtANewRateRedesignsTight)
{
    // Tight designed at 48 kHz, then the host moves to 96 kHz with the knob untouched: the
    // corner must still be at 600 Hz, not at 1200 Hz as the old coefficients would put it.
    constexpr double newRate = 96000.0;
    CobblewortAudioProcessor p;
    makePlain(p);
    setParam(p, "tight", 0.6f);
    p.prepareToPlay(48000.0, 512);
    p.prepareToPlay(newRate, 512);
    const int latency = p.getLatencySamples();
    juce::AudioBuffer<float> buffer(2, irLength);
    buffer.clear();
    buffer.setSample(0, 0, 1.0f);
    processInBlocks(p, buffer, 4096);

    const auto gainAt = [&](double f)
    {
        std::complex<double> sum;
        const double w = 2.0 * juce::MathConstants<double>::pi * f / newRate;
        for (int i = latency; i < irLength; ++i)
            sum += static_cast<double>(buffer.getSample(0, i)) * std::polar(1.0, -w * (i - latency));
        const auto hp = juce::dsp::IIR::Coefficients<float>::makeHighPass(newRate, 20.0f);
        return 20.0 * std::log10(std::abs(sum)) -
               juce::Decibels::gainToDecibels(hp->getMagnitudeForFrequency(f, newRate), -300.0);
    };
    EXPECT_NEAR(gainAt(600.0), -3.01, 0.1);
    EXPECT_NEAR(gainAt(6000.0), 0.0, 0.1);
}
