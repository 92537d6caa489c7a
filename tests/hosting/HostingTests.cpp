// What a VST3 host sees when it loads the GRITLANTERN bundle.

#include <gtest/gtest.h>

#include <iostream>

#include "HostingSupport.h"

using namespace hosting;

// Read from a scan of the bundle, with no instance created by the test. A new version number has
// to be entered here as well.
TEST(Hosting, IdentityAsTheFactoryPublishesIt)
{
    const auto d = describe();
    ASSERT_NE(d, nullptr) << "bundle: " << bundlePath;
    EXPECT_EQ(d->name, "GRITLANTERN");
    EXPECT_EQ(d->manufacturerName, "Quillfen Sound");
    EXPECT_EQ(d->version, "3.2.0");
    EXPECT_EQ(d->category, "Fx");
    EXPECT_EQ(d->pluginFormatName, "VST3");
    EXPECT_FALSE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 2);
    EXPECT_EQ(d->numOutputChannels, 2);
}

// The table is in the order the host lists the parameters, so moving one fails the test just as
// renaming it does. Defaults are normalised to 0..1: Pedal B's 9/19 is step 9 on a scale of 0 to
// 19, which the LV2 test meets as a plain 9.
TEST(Hosting, FourteenParametersPlusTheBypassSwitch)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const struct
    {
        const char* name;
        float defaultNormalised;
    } expected[] = {
        {"Input", 0.5f},           {"Pedal A", 0.0f}, {"A Mix", 0.5f},    {"A Bypass", 0.0f},
        {"Pedal B", 9.0f / 19.0f}, {"B Mix", 0.5f},   {"B Bypass", 1.0f}, {"Gate Thresh", 0.3f},
        {"Gate On", 1.0f},         {"Tight", 0.0f},   {"Tone", 0.5f},     {"Mid", 0.5f},
        {"Shape", 0.5f},           {"Output", 0.5f},  {"Bypass", 0.0f},
    };
    const auto& params = plugin->getParameters();
    // An ASSERT, so that a shorter list ends the test before the loop indexes past it.
    ASSERT_EQ(params.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ(params[i]->getName(100), expected[i].name) << i;
        EXPECT_NEAR(params[i]->getDefaultValue(), expected[i].defaultNormalised, 1e-3f) << expected[i].name;
    }
}

// What a host's parameter list shows, through the bundle's edit controller: values in the units a
// guitarist reads, and the same texts typed back set the same values.
TEST(Hosting, ParameterTextsReadInRealUnitsAndAreTakenBack)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const std::pair<const char*, const char*> shown[] = {
        {"Input", "+3.5 dB"}, {"A Mix", "34 %"}, {"Tight", "Off"},   {"Tight", "96 Hz"},
        {"Tone", "-20"},      {"Mid", "+2.0"},   {"Shape", "1.00"}, {"Gate Thresh", "-70.0 dB"}};
    for (const auto& [name, text] : shown)
    {
        auto* p = findParameter(*plugin, name);
        ASSERT_NE(p, nullptr) << name;
        // Text to value and back must give the identical text, sign, decimals and unit included.
        // Tight appears twice to cover both its word and its number form. Cutting at the first
        // space turns "34 %" into "34" and leaves "Off" whole.
        const float value = p->getValueForText(text);
        EXPECT_EQ(p->getText(value, 100), text) << name;
        // The unit may be left off when typing.
        EXPECT_NEAR(p->getValueForText(juce::String(text).upToFirstOccurrenceOf(" ", false, false)), value, 1e-4f)
            << name;
    }
}

TEST(Hosting, AcceptsOnlyMatchingMonoOrStereo)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    using juce::AudioChannelSet;
    // Builds a layout with one bus in each direction, the channel sets being the only thing that
    // varies.
    const auto layout = [](AudioChannelSet in, AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add(in);
        l.outputBuses.add(out);
        return l;
    };
    EXPECT_TRUE(
        plugin->checkBusesLayoutSupported(layout(AudioChannelSet::stereo(), AudioChannelSet::stereo())));
    EXPECT_TRUE(plugin->checkBusesLayoutSupported(layout(AudioChannelSet::mono(), AudioChannelSet::mono())));
    EXPECT_FALSE(
        plugin->checkBusesLayoutSupported(layout(AudioChannelSet::mono(), AudioChannelSet::stereo())));
    EXPECT_FALSE(
        plugin->checkBusesLayoutSupported(layout(AudioChannelSet::stereo(), AudioChannelSet::mono())));
}

// Each rate gets a fresh instance, so no latency carries over from the case before. The block size
// of 256 must stay as it is here, since playsSineFinitely sends blocks of that size.
TEST(Hosting, LatencyFollowsTheSampleRateAndAudioFlows)
{
    const struct
    {
        double rate;
        int latency;
    } cases[] = {{44100.0, 38}, {48000.0, 0}, {96000.0, 84}};
    for (const auto& c : cases)
    {
        auto plugin = load(c.rate, 256);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(c.rate, 256);
        // The latency has to settle before it is read. At 48 kHz the expected value is 0, so this
        // can return without waiting.
        settleLatency(*plugin, c.latency);
        EXPECT_EQ(plugin->getLatencySamples(), c.latency) << c.rate;

        EXPECT_TRUE(playsSineFinitely(*plugin, 40)) << c.rate;
        plugin->releaseResources();
    }
}

// Both values differ from their defaults (Tone 0.5, Pedal A 0), so an instance that ignored the
// state could not pass.
TEST(Hosting, StateSurvivesSaveAndRestore)
{
    auto a = load();
    auto b = load();
    ASSERT_TRUE(a && b);
    auto* tone = findParameter(*a, "Tone");
    auto* profile = findParameter(*a, "Pedal A");
    ASSERT_TRUE(tone && profile);
    tone->setValueNotifyingHost(0.8f);
    profile->setValueNotifyingHost(13.0f / 19.0f);

    juce::MemoryBlock state;
    a->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    b->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(findParameter(*b, "Tone")->getValue(), 0.8f, 1e-4f);
    EXPECT_NEAR(findParameter(*b, "Pedal A")->getValue(), 13.0f / 19.0f, 1e-4f);
    // Step 13 of 19 must also show its name. The 1e-4 tolerance above is far below one step, about
    // 0.053, so a neighbouring profile cannot slip through.
    EXPECT_EQ(findParameter(*b, "Pedal A")->getCurrentValueAsText(), "LOVE");
}

int main(int argc, char** argv)
{
    // LV2 hosting searches ~/.lv2 before any other folder, and the first bundle with our URI wins:
    // an installed copy must not stand in for the one under test.
    setenv("HOME",
           juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getChildFile("no-home")
               .getFullPathName()
               .toRawUTF8(),
           1);
    // Provides the message thread that loading and settleLatency rely on; it has to live until the
    // tests have run.
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    // Counted after InitGoogleTest has removed its own options from argv: the program's name and
    // three paths remain. Exit code 2 tells wrong usage from failed tests, which give 1.
    if (argc != 4)
    {
        std::cerr << "usage: hosting_tests [gtest options] PATH/GRITLANTERN.vst3 FIXTURES_DIR "
                     "PATH/GRITLANTERN.lv2\n";
        return 2;
    }
    bundlePath = argv[1];
    fixturesPath = argv[2];
    lv2BundlePath = argv[3];
    return RUN_ALL_TESTS();
}
