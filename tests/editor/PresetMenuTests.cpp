// The preset window: its menu, what it shows, saving and loading preset files through it; and the
// pedal names' hover text.

#include <gtest/gtest.h>

#include <cstdlib>

#include "EditorTestSupport.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFiles.h"

namespace
{
using Editor = CobblewortAudioProcessorEditor;

// A private home for the test, so the user preset folder is ours to fill.
struct TemporaryHome
{
    juce::File home = juce::File::createTempFile("home");
    juce::String previous = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    TemporaryHome()
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome()
    {
        setenv("HOME", previous.toRawUTF8(), 1);
        home.deleteRecursively();
    }
};

std::vector<juce::PopupMenu::Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.push_back(it.getItem());
    return items;
}

int idOf(const std::vector<juce::PopupMenu::Item>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return item.itemID;
    return 0;
}
} // namespace

TEST_F(EditorFixture, ThePresetMenuListsTheFactorySetThenTheUsersOwnThenSaveAndLoad)
{
    const TemporaryHome home;
    const auto& factory = presets::factory();
    auto items = itemsOf(EditorTestAccess::presetMenu(*editor));
    // Header, the factory presets, separator, save, load: no user section while the folder is empty.
    ASSERT_EQ(items.size(), factory.size() + 4);
    EXPECT_TRUE(items[0].isSectionHeader);
    for (std::size_t i = 0; i < factory.size(); ++i)
    {
        EXPECT_EQ(items[i + 1].text, factory[i].name);
        EXPECT_FALSE(items[i + 1].isTicked);
    }
    EXPECT_EQ(items[items.size() - 2].text, "Save preset...");
    EXPECT_EQ(items.back().text, "Load preset file...");
    EXPECT_EQ(EditorTestAccess::presetDisplayText(*editor), "No preset");

    // A factory preset from the menu: it plays, it is ticked, the window names it.
    EditorTestAccess::presetMenuChosen(*editor, idOf(items, "Tight metal rhythm"));
    EXPECT_EQ(processor->presetName(), "Tight metal rhythm");
    EXPECT_NEAR(raw("tight"), 0.12f, 1e-5f);
    items = itemsOf(EditorTestAccess::presetMenu(*editor));
    EXPECT_TRUE(items[static_cast<std::size_t>(idOf(items, "Tight metal rhythm") -
                                               Editor::firstFactoryPresetItemId + 1)]
                    .isTicked);
    EXPECT_EQ(EditorTestAccess::presetDisplayText(*editor), "Tight metal rhythm");
    processor->parameters.getParameter("tone")->setValueNotifyingHost(0.9f);
    EXPECT_EQ(EditorTestAccess::presetDisplayText(*editor), "Tight metal rhythm *");

    // Saved as a file in the user folder, it is listed under the user's own and loads from there.
    EditorTestAccess::savePresetFile(*editor, presets::userFolder().getChildFile("Zed chug"));
    EXPECT_TRUE(presets::userFolder().getChildFile("Zed chug.gritpreset").existsAsFile());
    EXPECT_EQ(EditorTestAccess::presetDisplayText(*editor), "Zed chug");
    const float savedTone = raw("tone");
    EditorTestAccess::presetMenuChosen(*editor, idOf(items, "Clean sparkle"));
    EXPECT_NE(raw("tone"), savedTone);
    items = itemsOf(EditorTestAccess::presetMenu(*editor));
    ASSERT_EQ(items.size(), factory.size() + 6);
    EXPECT_TRUE(items[factory.size() + 1].isSectionHeader);
    EditorTestAccess::presetMenuChosen(*editor, idOf(items, "Zed chug"));
    EXPECT_EQ(processor->presetName(), "Zed chug");
    EXPECT_FLOAT_EQ(raw("tone"), savedTone);
    EXPECT_NEAR(raw("tight"), 0.12f, 1e-5f);
}

TEST_F(EditorFixture, AFileThatIsNotAPresetLeavesTheSoundAndSaysSo)
{
    const TemporaryHome home;
    const auto junk = home.home.getChildFile("notes.gritpreset");
    junk.replaceWithText("not a preset");
    processor->parameters.getParameter("mid")->setValueNotifyingHost(0.25f);
    EditorTestAccess::loadPresetFile(*editor, junk);
    EXPECT_EQ(EditorTestAccess::presetDisplayText(*editor), "notes.gritpreset is not a GRITLANTERN preset");
    EXPECT_FLOAT_EQ(raw("mid"), -4.0f);
    EditorTestAccess::loadPresetFile(*editor, home.home.getChildFile("gone.gritpreset"));
    EXPECT_TRUE(EditorTestAccess::presetDisplayText(*editor).startsWith("No preset file at"));
}

TEST_F(EditorFixture, ThePresetWindowShowsTheNameOnThePanel)
{
    // The name is written into the window the art leaves for it, and only there.
    const juce::Rectangle<int> nameArea{730, 118, 148, 30};
    const auto before = render();
    EditorTestAccess::presetMenuChosen(*editor, Editor::firstFactoryPresetItemId + 1); // "Blues breakup"
    const auto after = render();
    int inside = 0, outside = 0;
    for (int y = 100; y < 160; ++y)
        for (int x = 650; x < 920; ++x)
        {
            if (before.getPixelAt(x, y) == after.getPixelAt(x, y))
                continue;
            (nameArea.contains(x, y) ? inside : outside)++;
        }
    EXPECT_GT(inside, 150);
    EXPECT_EQ(outside, 0);
}

TEST_F(EditorFixture, PedalNamesTellWhatTheyPlayOnHover)
{
    EXPECT_EQ(EditorTestAccess::tooltip(*editor, 0),
              "BOOST: Clean boost: flat and clean at playing level, only the hardest picks round off");
    // Pedal B starts bypassed, and its hover text says how to hear it.
    EXPECT_TRUE(EditorTestAccess::tooltip(*editor, 1).startsWith("GREEN: Green screamer type"));
    EXPECT_TRUE(EditorTestAccess::tooltip(*editor, 1)
                    .endsWith("Pedal B is bypassed: press its footswitch to hear it."));

    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("A Capture Whose Name Is Far Too Long To Fit The Window.nam");
    juce::File(GRITLANTERN_RESOURCES_DIR).getChildFile("BOOST.nam").copyFileTo(file);
    processor->loadCaptureFile(1, file);
    ASSERT_TRUE(processor->waitForPendingModelLoads(20000));
    file.deleteFile();
    EditorTestAccess::timerCallback(*editor);
    const auto tip = EditorTestAccess::pedalBProfileBox(*editor).getTooltip();
    EXPECT_TRUE(tip.startsWith("Capture: A Capture Whose Name Is Far Too Long To Fit The Window")) << tip;
    // Loaded on the bypassed pedal, the capture says so on the pedal's display too.
    EXPECT_EQ(processor->pedalMessage(1).text,
              "Capture loaded. Pedal B is bypassed: press its footswitch to hear it.");
}

TEST_F(EditorFixture, ALongCaptureNameStaysInsideItsWindowAtTheSmallestSize)
{
    const auto file =
        juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww.nam");
    juce::File(GRITLANTERN_RESOURCES_DIR).getChildFile("BOOST.nam").copyFileTo(file);
    processor->loadCaptureFile(0, file);
    ASSERT_TRUE(processor->waitForPendingModelLoads(20000));
    file.deleteFile();
    processor->parameters.getParameter("pedalABypass")
        ->setValueNotifyingHost(1.0f); // no message over the name
    editor->setSize(750, 600);
    const auto image = render();
    // Pedal A's name band at 750 x 600 is design (182..338) scaled by 0.75: magenta only inside it.
    const juce::Colour magenta{0xFFDC49AE};
    int inside = 0, outside = 0;
    for (int y = 390; y < 460; ++y)
        for (int x = 80; x < 310; ++x)
            if (editor_test::colourNear(image.getPixelAt(x, y), magenta, 40))
                (x >= 137 && x < 253 ? inside : outside)++;
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}
