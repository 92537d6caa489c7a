#include <gtest/gtest.h>

#include "TestHelpers.h"

using namespace testing_support;

namespace
{
// A low 100 Hz hum at -80 dBFS: below the default -70 dB threshold.
juce::AudioBuffer<float> hum(int samples, float amplitude)
{
    juce::AudioBuffer<float> b(2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample(c, i,
                        amplitude * std::sin(2.0f * juce::MathConstants<float>::pi * 100.0f * i / 48000.0f));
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
        auto signal = hum(48000, 1.0e-4f);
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
    auto loud = hum(4800, 0.5f);
    processInBlocks(p, loud, 480);
    EXPECT_GT(loud.getMagnitude(0, 0, 4800), 0.45f);

    setParam(p, "gateActive", 1.0f);
    auto again = hum(4800, 0.5f);
    processInBlocks(p, again, 480);
    EXPECT_LT(std::abs(again.getSample(0, 20)), 1.0e-3f); // still closed at first
    EXPECT_GT(again.getMagnitude(0, 2400, 2400), 0.45f);  // open once the open time has passed
}
