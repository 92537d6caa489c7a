// What an LV2 host sees when it loads GRITLANTERN.lv2: the same plug-in as the VST3 bundle, with the
// same parameters, latency, sound and saved state.

#include <gtest/gtest.h>

#include <cmath>

#include "HostingSupport.h"

using namespace hosting;

namespace
{
// Settings away from the defaults on every stage, in the parameters' own units: LV2 carries plain
// values and its hosts map them linearly, so normalised values would mean other settings there.
// The VST3 takes the texts the plug-in shows, which for Mix and Tight are not the plain values.
struct Setting
{
    const char* name;
    const char* plain; // what an LV2 host is given
    const char* shown; // what the VST3's host text reads for the same value
};
const Setting settings[] = {
    {"Input", "6", "+6.0 dB"},  {"Pedal A", "LOVE", "LOVE"}, {"A Mix", "0.75", "75 %"},
    {"Pedal B", "FATTY", "FATTY"}, {"B Bypass", "Off", "Off"}, {"B Mix", "0.5", "50 %"},
    {"Tight", "0.3", "300 Hz"}, {"Gate Thresh", "-60", "-60.0 dB"}, {"Tone", "30", "+30"},
    {"Mid", "-4", "-4.0"},      {"Shape", "2", "2.00"},      {"Output", "-6", "-6.0 dB"}};

void apply(juce::AudioPluginInstance& plugin, bool lv2 = true)
{
    for (const auto& setting : settings)
        if (auto* p = findParameter(plugin, setting.name))
            p->setValueNotifyingHost(p->getValueForText(lv2 ? setting.plain : setting.shown));
}

// A parameter's value as the plug-in states it: the label of a choice, the plain number otherwise.
// LV2 hosts print plain numbers their own way; the VST3 shows units, and Mix in percent and Tight in
// Hz are other numbers than the plain values the state (and LV2) carries.
juce::String valueOf(juce::AudioProcessorParameter& p, float normalised)
{
    const auto text = p.getText(normalised, 100);
    if (p.isDiscrete() && p.getNumSteps() > 2)
        return text;
    double plain = text.getDoubleValue();
    if (text.endsWith("%"))
        plain /= 100.0;
    else if (text.endsWith(" Hz"))
        plain /= 1000.0;
    return juce::String(plain, 3);
}
} // namespace

TEST(Lv2, SameParametersAsTheVst3)
{
    auto vst3 = load();
    auto lv2 = loadLv2();
    ASSERT_NE(vst3, nullptr);
    ASSERT_NE(lv2, nullptr) << "bundle: " << lv2BundlePath;
    EXPECT_EQ(lv2->getName(), "GRITLANTERN");

    // The VST3 list ends with the host's bypass switch; LV2 hosts bypass through their own port.
    const auto& expected = vst3->getParameters();
    int matched = 0;
    for (auto* e : expected)
    {
        if (e->getName(100) == "Bypass")
            continue;
        auto* p = findParameter(*lv2, e->getName(100));
        ASSERT_NE(p, nullptr) << e->getName(100);
        ++matched;
        EXPECT_EQ(valueOf(*p, p->getDefaultValue()), valueOf(*e, e->getDefaultValue())) << e->getName(100);
        EXPECT_EQ(p->getNumSteps(), e->getNumSteps()) << e->getName(100);
        // The same plain values at the ends, and the same labels for every choice.
        for (float v : {0.0f, 1.0f})
            EXPECT_EQ(valueOf(*p, v), valueOf(*e, v)) << e->getName(100) << " at " << v;
        if (const int steps = e->getNumSteps(); steps > 2 && steps < 100)
            for (int i = 0; i < steps; ++i)
                EXPECT_EQ(valueOf(*p, i / (steps - 1.0f)), valueOf(*e, i / (steps - 1.0f)))
                    << e->getName(100);
    }
    EXPECT_EQ(matched, 14);
}

TEST(Lv2, ReportsTheSameLatency)
{
    for (const auto& [rate, latency] : {std::pair{44100.0, 38}, {48000.0, 0}, {96000.0, 84}})
    {
        auto lv2 = loadLv2(rate, 256);
        ASSERT_NE(lv2, nullptr);
        lv2->prepareToPlay(rate, 256);
        // The latency port is read after a run, as LV2 hosts do.
        EXPECT_TRUE(playsSineFinitely(*lv2, 20)) << rate;
        EXPECT_EQ(lv2->getLatencySamples(), latency) << rate;
        lv2->releaseResources();
    }
}

TEST(Lv2, SoundsLikeTheVst3)
{
    for (const double rate : {44100.0, 96000.0})
    {
        constexpr int block = 512;
        auto vst3 = load(rate, block);
        auto lv2 = loadLv2(rate, block);
        ASSERT_TRUE(vst3 && lv2);
        juce::AudioBuffer<float> outputs[2];
        for (auto [plugin, out] : {std::pair{vst3.get(), &outputs[0]}, {lv2.get(), &outputs[1]}})
        {
            // The settings reach the plug-in with a block; then both start over from a restore of
            // that state, models installed before the first sample (JUCE's LV2 host restores the
            // state into a new instance at every prepare; the VST3 one is given the same, which
            // changes nothing there). A resampler starts its phase where its model is installed,
            // so both must install theirs before the first sample.
            plugin->prepareToPlay(rate, block);
            apply(*plugin, plugin == lv2.get());
            juce::AudioBuffer<float> silence(2, block);
            silence.clear();
            processInBlocks(*plugin, silence, block);
            juce::MemoryBlock state;
            plugin->getStateInformation(state);
            plugin->releaseResources();
            plugin->prepareToPlay(rate, block);
            if (plugin == vst3.get())
                plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            juce::Thread::sleep(400); // the LV2 instance's loader builds the restored profiles

            *out = phrase(rate, static_cast<int>(rate));
            processInBlocks(*plugin, *out, block);
        }
        float peak = 0.0f, worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < outputs[0].getNumSamples(); ++i)
            {
                peak = std::max(peak, std::abs(outputs[0].getSample(c, i)));
                worst = std::max(worst, std::abs(outputs[0].getSample(c, i) - outputs[1].getSample(c, i)));
            }
        EXPECT_GT(peak, 0.01f) << rate;
        EXPECT_LE(worst, 1e-6f) << rate;
    }
}

TEST(Lv2, StateSurvivesSaveAndRestore)
{
    auto a = loadLv2();
    auto b = loadLv2();
    ASSERT_TRUE(a && b);
    apply(*a);
    // Patch messages reach the plug-in with the next run.
    a->prepareToPlay(44100.0, 512);
    EXPECT_TRUE(playsSineFinitely(*a, 40));

    juce::MemoryBlock state;
    a->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    b->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // The restored values come back to the host with the next run.
    b->prepareToPlay(44100.0, 512);
    EXPECT_TRUE(playsSineFinitely(*b, 40));
    for (const auto& setting : settings)
    {
        auto* p = findParameter(*b, setting.name);
        ASSERT_NE(p, nullptr) << setting.name;
        EXPECT_NEAR(p->getValue(), p->getValueForText(setting.plain), 1e-4f) << setting.name;
    }
}
