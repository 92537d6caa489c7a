// Switching while audio plays: bypasses, mixes and gains must never step the output. A switch
// that jumps between two signals at a block boundary clicks; a few milliseconds of cross-fade or
// glide does not.

#include <gtest/gtest.h>

#include <functional>

#include "TestHelpers.h"

using namespace testing_support;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;

juce::AudioBuffer<float> sine(int samples)
{
    juce::AudioBuffer<float> b(2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample(c, i,
                        0.25f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * i / 44100.0f));
    return b;
}

// A plain processor with Pedal A on a memoryless gain of 3 at full mix: bypassing it triples or
// thirds the level, the harshest switch a pedal makes.
std::unique_ptr<CobblewortAudioProcessor> loudPedal()
{
    auto p = std::make_unique<CobblewortAudioProcessor>();
    makePlain(*p);
    setParam(*p, "pedalABypass", 0.0f);
    setParam(*p, "pedalAMix", 1.0f);
    p->prepareToPlay(rate, block);
    installGainModel(*p, 0, 3.0, rate, block);
    return p;
}

// The largest change from one output sample to the next, on both channels, over [from, to).
float largestStep(const juce::AudioBuffer<float>& b, int from, int to)
{
    float worst = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = std::max(from, 1); i < to; ++i)
            worst = std::max(worst, std::abs(b.getSample(c, i) - b.getSample(c, i - 1)));
    return worst;
}

struct Switch
{
    const char* what;
    std::function<void(CobblewortAudioProcessor&, bool)> set; // false: before, true: after
    bool hostBypass = false;
};

// Plays the sine and flips the switch at a block boundary every 4096 samples; the output may then
// step by no more than the sine itself does at the louder setting, with a little to spare.
void expectNoClick(const Switch& s)
{
    auto p = loudPedal();
    auto signal = sine(8 * 4096);
    juce::MidiBuffer midi;
    bool after = false;
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        if (start > 0 && start % 4096 == 0)
        {
            after = !after;
            s.set(*p, after);
        }
        juce::AudioBuffer<float> piece(signal.getArrayOfWritePointers(), 2, start, block);
        if (s.hostBypass && after)
            p->processBlockBypassed(piece, midi);
        else
            p->processBlock(piece, midi);
    }
    // The loudest steady part: the sine at three times its level and the output gain at its most,
    // stepping 2 pi 220 / 44100 of its amplitude per sample.
    const float steady = largestStep(signal, 2048, 4096);
    float switching = 0.0f;
    for (int at = 4096; at < signal.getNumSamples(); at += 4096)
        switching = std::max(switching, largestStep(signal, at - 8, at + 2048));
    EXPECT_LE(switching, 1.5f * std::max(steady, 0.75f * 0.0314f)) << s.what << ": steady " << steady;
}
} // namespace

TEST(Switching, BypassesMixesAndGainsNeverClick)
{
    const Switch switches[] = {
        {"pedal bypass",
         [](CobblewortAudioProcessor& p, bool on) { setParam(p, "pedalABypass", on ? 1.0f : 0.0f); }},
        {"host bypass", [](CobblewortAudioProcessor&, bool) {}, true},
        {"mix", [](CobblewortAudioProcessor& p, bool on) { setParam(p, "pedalAMix", on ? 0.0f : 1.0f); }},
        {"input gain",
         [](CobblewortAudioProcessor& p, bool on) { setParam(p, "input", on ? -24.0f : 0.0f); }},
        {"output gain",
         [](CobblewortAudioProcessor& p, bool on) { setParam(p, "output", on ? -12.0f : 0.0f); }},
    };
    for (const auto& s : switches)
        expectNoClick(s);
}

TEST(Switching, SettledSwitchesPlayExactlyWhatTheyDidBefore)
{
    // Once a bypass has faded, the host's bypass is the input delayed by the reported latency,
    // bit for bit, and a bypassed pedal no longer runs its model.
    auto p = loudPedal();
    auto* counting = new CountingModel(3.0);
    for (std::size_t c = 0; c < 2; ++c)
    {
        internals(*p).pedalModels[0][c] = std::make_unique<ResamplingNAM>(
            std::unique_ptr<nam::DSP>(c == 0 ? counting : new CountingModel(3.0)), rate);
        internals(*p).pedalModels[0][c]->Reset(rate, block);
        internals(*p).pedalActive[0][c] = internals(*p).pedalModels[0][c].get();
    }
    const auto input = noiseBuffer(2, 16 * block, 0.3f, 5);
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> piece(output.getArrayOfWritePointers(), 2, start, block);
        if (start == 4 * block)
            setParam(*p, "pedalABypass", 1.0f);
        if (start >= 8 * block)
            p->processBlockBypassed(piece, midi);
        else
            p->processBlock(piece, midi);
        if (start == 6 * block)
        {
            const long frames = counting->frames;
            p->processBlock(piece, midi); // faded out by now: the model rests
            EXPECT_EQ(counting->frames, frames);
        }
    }
    const int latency = p->getLatencySamples();
    ASSERT_GT(latency, 0);
    for (int c = 0; c < 2; ++c)
        for (int i = 10 * block; i < output.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(c, i), input.getSample(c, i - latency)) << c << ":" << i;
}
