// Bounces through the real bundles: the same host calls must give the same output, bit for bit,
// however the plug-in's own threads are timed. A DAW that bounces a session loads the plug-in,
// activates it, restores the session (LV2 hosts always restore after activation) and renders
// offline; two bounces, and a bounce after saving and reloading, must agree.

#include <gtest/gtest.h>

#include <functional>

#include "HostingSupport.h"

using namespace hosting;

namespace
{
using Loader = std::function<std::unique_ptr<juce::AudioPluginInstance>(double, int)>;

constexpr int block = 512;

// Both pedals on and on other profiles than a new instance's, so a restore changes them.
void configure(juce::AudioPluginInstance& plugin)
{
    const std::pair<const char*, const char*> settings[] = {
        {"Pedal A", "LOVE"}, {"A Mix", "0.8"}, {"Pedal B", "FATTY"}, {"B Bypass", "Off"}, {"Tone", "20"}};
    for (const auto& [name, text] : settings)
        if (auto* p = findParameter(plugin, name))
            p->setValueNotifyingHost(p->getValueForText(text));
}

// A session saved from an instance configured and run for a while, as a user leaves it.
juce::MemoryBlock session(const Loader& load, double rate)
{
    auto plugin = load(rate, block);
    if (plugin == nullptr)
        return {};
    plugin->prepareToPlay(rate, block);
    configure(*plugin);
    auto warmUp = phrase(rate, static_cast<int>(rate / 2));
    processInBlocks(*plugin, warmUp, block); // the settings reach the plug-in with the blocks
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    return state;
}

struct Bounce
{
    juce::AudioBuffer<float> audio;
    juce::MemoryBlock savedAfter;
};

// A fresh instance, activated, the session restored, then a phrase rendered offline.
Bounce bounce(const Loader& load, const juce::MemoryBlock& state, double rate)
{
    Bounce result;
    auto plugin = load(rate, block);
    if (plugin == nullptr)
        return result;
    plugin->setNonRealtime(true);
    plugin->prepareToPlay(rate, block);
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    result.audio = phrase(rate, static_cast<int>(1.5 * rate));
    processInBlocks(*plugin, result.audio, block);
    plugin->getStateInformation(result.savedAfter);
    return result;
}

float largestDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return 1e9f;
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max(worst, std::abs(a.getSample(c, i) - b.getSample(c, i)));
    return worst;
}

void expectRepeatableBounces(const Loader& load, const char* format)
{
    for (const double rate : {44100.0, 96000.0})
    {
        const auto state = session(load, rate);
        ASSERT_GT(state.getSize(), 0u) << format;
        const auto first = bounce(load, state, rate);
        const auto second = bounce(load, state, rate);
        const auto reloaded = bounce(load, first.savedAfter, rate);
        ASSERT_GT(first.audio.getMagnitude(0, first.audio.getNumSamples()), 0.01f) << format << " " << rate;
        EXPECT_EQ(largestDifference(first.audio, second.audio), 0.0f) << format << " at " << rate;
        EXPECT_EQ(largestDifference(first.audio, reloaded.audio), 0.0f)
            << format << " after save and reload at " << rate;
    }
}
} // namespace

TEST(Bounces, Vst3RepeatsBitForBitAfterARestoreOnAnActiveInstance)
{
    expectRepeatableBounces([](double rate, int size) { return load(rate, size); }, "VST3");
}

TEST(Bounces, Lv2RepeatsBitForBitAfterARestoreOnAnActiveInstance)
{
    expectRepeatableBounces([](double rate, int size) { return loadLv2(rate, size); }, "LV2");
}
