#include <gtest/gtest.h>

#include "TestHelpers.h"

using namespace testing_support;

namespace
{
juce::AudioBuffer<float> tone(int samples, float amplitude, float frequency = 100.0f)
{
    juce::AudioBuffer<float> b(2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample(
                c, i, amplitude * std::sin(2.0f * juce::MathConstants<float>::pi * frequency * i / 48000.0f));
    return b;
}
} // namespace

TEST(GateStage, ClosesOnQuietSignalAndPassesItWhenSwitchedOff)
{
    for (const bool gateOn : {true, false})
    {
        CobblewortAudioProcessor p;
        makePlain(p);
        setParam(p, "gateActive", gateOn ? 1.0f : 0.0f);
        p.prepareToPlay(48000.0, 480);
        auto signal = tone(48000, 1.0e-4f); // a hum at -80 dBFS, below the -70 dB threshold
        processInBlocks(p, signal, 480);
        const float level = signal.getMagnitude(0, 24000, 24000);
        if (gateOn)
            EXPECT_LT(level, 1.0e-5f); // at least 20 dB down
        else
            EXPECT_NEAR(level, 1.0e-4f, 2.0e-6f);
    }
}

TEST(GateStage, SwitchedOffGateKeepsItsStateFrozen)
{
    // Close the gate on silence, switch it off for a loud passage, switch it back on: it must
    // resume closed (the loud passage never reached it) and open over the next milliseconds.
    CobblewortAudioProcessor p;
    makePlain(p);
    setParam(p, "gateActive", 1.0f);
    p.prepareToPlay(48000.0, 480);
    juce::AudioBuffer<float> silence(2, 4800);
    silence.clear();
    processInBlocks(p, silence, 480);

    setParam(p, "gateActive", 0.0f);
    // 1 kHz, so the output high-pass has next to nothing to ring out when the gate cuts in.
    auto loud = tone(4800, 0.5f, 1000.0f);
    processInBlocks(p, loud, 480);
    EXPECT_GT(loud.getMagnitude(0, 0, 4800), 0.45f);

    setParam(p, "gateActive", 1.0f);
    auto again = tone(4800, 0.5f, 1000.0f);
    processInBlocks(p, again, 480);
    // Still closed at first: what comes out is only the output high-pass settling, with none of
    // the tone's sample-to-sample movement (up to 0.065 at 1 kHz).
    float largestStep = 0.0f;
    for (int i = 1; i < 24; ++i)
        largestStep = std::max(largestStep, std::abs(again.getSample(0, i) - again.getSample(0, i - 1)));
    EXPECT_LT(largestStep, 1.0e-3f);
    EXPECT_GT(again.getMagnitude(0, 2400, 2400), 0.45f); // open once the open time has passed
}
