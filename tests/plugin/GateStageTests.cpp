#include <gtest/gtest.h>

#include <noise_gate/Gain.h>
#include <noise_gate/Trigger.h>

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

TEST(GateStage, SwitchedOffGateStaysOpenWhenItWasOpen)
{
    // The other half of a frozen state: open on a loud passage, switched off through silence
    // (which would close a running gate), switched back on: it resumes open, with no opening ramp.
    CobblewortAudioProcessor p;
    makePlain(p);
    setParam(p, "gateActive", 1.0f);
    p.prepareToPlay(48000.0, 480);
    auto loud = tone(9600, 0.5f, 1000.0f);
    processInBlocks(p, loud, 480);
    ASSERT_GT(loud.getMagnitude(0, 4800, 4800), 0.45f);

    setParam(p, "gateActive", 0.0f);
    juce::AudioBuffer<float> silence(2, 48000);
    silence.clear();
    processInBlocks(p, silence, 480);

    setParam(p, "gateActive", 1.0f);
    auto again = tone(4800, 0.5f, 1000.0f);
    const auto reference = tone(4800, 0.5f, 1000.0f);
    processInBlocks(p, again, 480);
    // Full level from the first cycle on: a gate that restarted closed would pass next to nothing
    // for the first milliseconds.
    EXPECT_GT(again.getMagnitude(0, 0, 48), 0.4f);
    EXPECT_NEAR(again.getMagnitude(0, 0, 480), reference.getMagnitude(0, 0, 480), 0.05f);
}

TEST(GateStage, FollowsTheGateLawWithTheProductsTimesAndTheKnobsThreshold)
{
    // The stage must be the gate law with a 10 ms detector, 5 ms opening, 10 ms hold, 50 ms
    // closing, ratio 0.1 and the threshold the knob gives. Run the law by hand on the same signal
    // and feed the result through a processor whose gate is off: the two must agree, to 0.3 % of
    // the tone (the two runs round differently; a wrong time constant lands far beyond).
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> input(2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        // Silence, then bursts of tone at -30 dBFS over a -64 dBFS tone: opens the gate from
        // fully closed, then closes and opens it again around a -45 dB threshold.
        const bool loud = (i / 6000) % 2 == 1;
        const float level = i < 6000 ? 0.0f : (loud ? 0.0316f : 6.3e-4f);
        for (int c = 0; c < 2; ++c)
            input.setSample(c, i, level * std::sin(0.07f * static_cast<float>(i) + c));
    }

    dsp::noise_gate::TriggerParams law;
    law.time = 0.01;
    law.threshold = -45.0;
    law.ratio = 0.1;
    law.openTime = 0.005;
    law.holdTime = 0.01;
    law.closeTime = 0.05;
    dsp::noise_gate::Trigger trigger;
    dsp::noise_gate::Gain gain;
    trigger.AddListener(&gain);
    trigger.SetParams(law);
    trigger.SetSampleRate(rate);
    auto byHand = input;
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    for (int start = 0; start < 48000; start += 480)
    {
        std::vector<double> l(480), r(480);
        for (int i = 0; i < 480; ++i)
        {
            l[size_t(i)] = input.getSample(0, start + i);
            r[size_t(i)] = input.getSample(1, start + i);
        }
        double* channels[] = {l.data(), r.data()};
        trigger.Process(channels, 2, 480);
        double** gated = gain.Process(channels, 2, 480);
        for (int i = 0; i < 480; ++i)
            for (int c = 0; c < 2; ++c)
                byHand.setSample(c, start + i, static_cast<float>(gated[c][i]));
    }

    CobblewortAudioProcessor gated, plain;
    for (auto* p : {&gated, &plain})
    {
        makePlain(*p);
        setParam(*p, "gateThreshold", -45.0f);
        p->prepareToPlay(rate, 480);
    }
    setParam(gated, "gateActive", 1.0f);
    auto out = input;
    processInBlocks(gated, out, 480);
    processInBlocks(plain, byHand, 480);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; ++i)
            ASSERT_NEAR(out.getSample(c, i), byHand.getSample(c, i), 1.0e-4f) << c << ":" << i;

    // And in plain numbers: from fully closed, a tone well above the threshold is within 1 dB
    // of full level after the 5 ms opening time, not before 3 ms and not after 8 ms.
    int reached = -1;
    for (int i = 6000; i < 12000 && reached < 0; ++i)
        if (std::abs(out.getSample(0, i)) > 0.0316f * 0.891f * 0.5f &&      // past half the sine's peak...
            std::abs(out.getSample(0, i) / input.getSample(0, i)) > 0.891f) // ...at > -1 dB gain
            reached = i - 6000;
    EXPECT_GE(reached, static_cast<int>(0.003 * rate));
    EXPECT_LE(reached, static_cast<int>(0.008 * rate));
}
