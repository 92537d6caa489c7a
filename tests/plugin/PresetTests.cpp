// Presets: the factory set, preset files with their captures, the edited mark and the name a
// session keeps.

#include <gtest/gtest.h>

#include <set>

#include "TestHelpers.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFiles.h"

using testing_support::setParam;

namespace
{
// Gives the value in the parameter's own units. The ID must exist, since JUCE returns a null
// pointer for an unknown one and it is dereferenced here.
float raw(CobblewortAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue(id)->load();
}

// Turns the preset into state bytes and applies those, so factory presets go through the same
// applyPreset call as presets read from a file.
bool applyFactory(CobblewortAudioProcessor& p, const presets::FactoryPreset& preset)
{
    const auto state = presets::stateOf(preset, p.parameters);
    return p.applyPreset(preset.name, state.getData(), state.getSize());
}

// Counts what the host hears of parameter moves.
struct HostListener : juce::AudioProcessorListener
{
    // A set, so a parameter that reports several times still counts once.
    std::set<int> changed;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        changed.insert(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// createTempFile only picks an unused name, so the constructor has to create the folder. The
// destructor removes it with its contents even when a failed ASSERT leaves the test early.
struct TempFolder
{
    juce::File folder = juce::File::createTempFile("presets");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};
} // namespace

TEST(Presets, EveryFactoryPresetSetsWhatItNamesAndDefaultsTheRest)
{
    const auto& factory = presets::factory();
    ASSERT_GE(factory.size(), 12u);
    std::set<juce::String> names;
    for (const auto& preset : factory)
    {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second) << "two presets share a name";

        CobblewortAudioProcessor p;
        // Start away from the defaults, so a preset that left something alone would show it.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost(0.37f);
        // The values are read back instead of assuming 0.37, so the later comparison holds in
        // whatever form a parameter keeps it.
        std::vector<float> before;
        for (auto* parameter : p.getParameters())
            before.push_back(parameter->getValue());
        HostListener host;
        // Attached only after the starting values are set, so those moves are not counted. The
        // base class is spelled out to reach the audio processor's listener list, as juce::Thread
        // has a method of the same name.
        p.juce::AudioProcessor::addListener(&host);
        ASSERT_TRUE(applyFactory(p, preset));
        // The listener is destroyed before the processor, which must not be left holding a pointer
        // to it.
        p.juce::AudioProcessor::removeListener(&host);

        EXPECT_EQ(p.presetName(), preset.name);
        EXPECT_FALSE(p.isPresetEdited());
        // The host hears of every parameter the preset moved, as when a session is restored.
        for (int i = 0; i < p.getParameters().size(); ++i)
            if (p.getParameters()[i]->getValue() != before[static_cast<std::size_t>(i)])
            {
                EXPECT_EQ(host.changed.count(i), 1u) << i;
            }
        // Guards the loop above, which would also pass if the preset had moved nothing.
        EXPECT_GE(host.changed.size(), 8u);
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ASSERT_NE(ranged, nullptr);
            // The expectation starts as the default in real units and is replaced if the preset
            // names this parameter.
            float expected = ranged->convertFrom0to1(ranged->getDefaultValue());
            int named = 0;
            for (const auto& setting : preset.settings)
                if (ranged->paramID == setting.id)
                {
                    expected = setting.value;
                    ++named;
                    EXPECT_GE(setting.value, ranged->getNormalisableRange().start) << setting.id;
                    EXPECT_LE(setting.value, ranged->getNormalisableRange().end) << setting.id;
                }
            // Naming a parameter twice would leave its value to the order of the settings.
            EXPECT_LE(named, 1) << ranged->paramID;
            EXPECT_NEAR(raw(p, ranged->paramID.toRawUTF8()), expected, 1e-4f) << ranged->paramID;
        }
        // Every setting names a real parameter: a misspelt ID would be dropped without a word.
        for (const auto& setting : preset.settings)
            EXPECT_NE(p.parameters.getParameter(setting.id), nullptr) << setting.id;
        // Pedal B plays only where the preset gives it a profile.
        bool namesB = false;
        for (const auto& setting : preset.settings)
            namesB = namesB || juce::String(setting.id) == "pedalBProfile";
        EXPECT_EQ(raw(p, "pedalBBypass") < 0.5f, namesB);
    }
}

TEST(Presets, MovingAControlMarksThePresetEditedUntilAPresetIsChosenAgain)
{
    CobblewortAudioProcessor p;
    EXPECT_TRUE(p.presetName().isEmpty());
    EXPECT_FALSE(p.isPresetEdited());

    const auto& blues = presets::factory()[1];
    ASSERT_TRUE(applyFactory(p, blues));
    setParam(p, "tone", 40.0f);
    EXPECT_TRUE(p.isPresetEdited());
    setParam(p, "tone", 0.0f); // back where the preset put it
    // The mark follows from comparing the current values with the preset's, so it clears again
    // once the control is back, with no preset chosen.
    EXPECT_FALSE(p.isPresetEdited());
    setParam(p, "pedalAProfile", 3.0f);
    EXPECT_TRUE(p.isPresetEdited());
    ASSERT_TRUE(applyFactory(p, blues));
    EXPECT_FALSE(p.isPresetEdited());
    EXPECT_EQ(p.getNumPrograms(), 1); // the host's program list stays as it was
}

TEST(Presets, APresetFileCarriesItsSettingsAndCaptures)
{
    const TempFolder temp;
    const auto capture = temp.folder.getChildFile("My Fuzz.nam");
    // The copy gets a new name, so the "My Fuzz" expected below can only come from this file's
    // name and not from the resource.
    ASSERT_TRUE(juce::File(GRITLANTERN_RESOURCES_DIR).getChildFile("LOVE.nam").copyFileTo(capture));

    juce::MemoryBlock saved;
    {
        // This processor lives only in this block. The one that opens the preset later starts with
        // no capture of its own.
        CobblewortAudioProcessor p;
        setParam(p, "mid", 3.5f);
        setParam(p, "pedalBBypass", 0.0f);
        p.loadCaptureFile(1, capture);
        // Captures load in the background, so the state is saved only after the load has finished,
        // with up to 20 seconds allowed. Slot 1 is pedal B.
        ASSERT_TRUE(p.waitForPendingModelLoads(20000));
        ASSERT_EQ(p.captureName(1), "My Fuzz");
        p.getStateInformation(saved);
    }
    // "Sub folder" does not exist yet, so writing the preset has to create it.
    const auto file = temp.folder.getChildFile("Sub folder")
                          .getChildFile(juce::String("Fuzz lead") + presets::fileExtension);
    // An empty string means success; otherwise the result is the reason for the failure.
    ASSERT_EQ(presets::write(file, saved), "");
    capture.deleteFile(); // the preset holds the capture itself

    CobblewortAudioProcessor p;
    const auto bytes = presets::read(file);
    ASSERT_EQ(bytes.error, "");
    ASSERT_TRUE(p.applyPreset(presets::nameOf(file), bytes.data.getData(), bytes.data.getSize()));
    EXPECT_EQ(p.presetName(), "Fuzz lead");
    EXPECT_FLOAT_EQ(raw(p, "mid"), 3.5f);
    EXPECT_LT(raw(p, "pedalBBypass"), 0.5f);
    EXPECT_EQ(p.captureName(1), "My Fuzz");
    EXPECT_TRUE(p.captureName(0).isEmpty());
    EXPECT_FALSE(p.isPresetEdited());
}

TEST(Presets, WhatIsNotAPresetChangesNothingAndSaysWhy)
{
    const TempFolder temp;
    CobblewortAudioProcessor p;
    ASSERT_TRUE(applyFactory(p, presets::factory()[0]));
    // Moves mid away from the preset, so a rejected load that still reset or wrote parameters
    // would show.
    setParam(p, "mid", -4.0f);

    // The last entry is well-formed XML that names a real parameter. If it were accepted, mid
    // would read 2 instead of -4.
    const juce::String junk[] = {"", "hello",
                                 R"(<?xml version="1.0"?><PARAMS><PARAM id="mid" value="2"/></PARAMS>)"};
    for (const auto& text : junk)
        EXPECT_FALSE(p.applyPreset("junk", text.toRawUTF8(), text.getNumBytesAsUTF8())) << text;
    EXPECT_FLOAT_EQ(raw(p, "mid"), -4.0f);
    EXPECT_EQ(p.presetName(), presets::factory()[0].name);

    EXPECT_TRUE(
        presets::read(temp.folder.getChildFile("missing.gritpreset")).error.startsWith("No preset file"));
    EXPECT_TRUE(presets::read(temp.folder).error.isNotEmpty()); // a folder
    const auto huge = temp.folder.getChildFile("huge.gritpreset");
    {
        // Seeking past the limit and writing one byte makes the file too long without filling it
        // with data. The inner scope closes the stream before the file is read.
        juce::FileOutputStream out(huge);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(out.setPosition(presets::maxFileBytes + 1));
        out.writeByte(0);
    }
    EXPECT_TRUE(presets::read(huge).error.contains("too large"));
    // A save into a place that cannot hold a folder fails with the reason, and writes nothing.
    const auto blocked = temp.folder.getChildFile("file");
    // An ordinary file stands where the preset's parent folder would have to be, so that folder
    // cannot be created.
    ASSERT_TRUE(blocked.replaceWithText("x"));
    EXPECT_TRUE(presets::write(blocked.getChildFile("p.gritpreset"), juce::MemoryBlock("s", 1)).isNotEmpty());
}

TEST(Presets, TheSessionKeepsThePresetsNameAndItsEditedMark)
{
    CobblewortAudioProcessor p;
    ASSERT_TRUE(applyFactory(p, presets::factory()[7]));
    juce::MemoryBlock clean, edited, none;
    p.getStateInformation(clean);
    // The output must differ from the preset's own setting, or the second state would not be
    // marked as edited.
    setParam(p, "output", -7.0f);
    p.getStateInformation(edited);

    CobblewortAudioProcessor restored;
    restored.setStateInformation(clean.getData(), static_cast<int>(clean.getSize()));
    EXPECT_EQ(restored.presetName(), presets::factory()[7].name);
    EXPECT_FALSE(restored.isPresetEdited());
    // The same processor takes all three states in turn, so each load has to replace the name and
    // mark left by the one before.
    restored.setStateInformation(edited.getData(), static_cast<int>(edited.getSize()));
    EXPECT_EQ(restored.presetName(), presets::factory()[7].name);
    EXPECT_TRUE(restored.isPresetEdited());

    CobblewortAudioProcessor fresh;
    fresh.getStateInformation(none);
    // A session saved with no preset chosen must clear the name, not leave the previous preset's
    // showing.
    restored.setStateInformation(none.getData(), static_cast<int>(none.getSize()));
    EXPECT_TRUE(restored.presetName().isEmpty());
}
