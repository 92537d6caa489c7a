// Captures in the editor: the pedal menu's item, leaving a capture from the menu, the capture's
// name and a refused file's message on the display, and files dropped onto a pedal.

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

using editor_test::colourNear;

namespace
{
const juce::Colour profileMagenta{0xFFDC49AE};
const juce::Colour messageText{0xFFE8E2D0};

// A capture file (a built-in profile's model under another name), removed after the test.
struct CaptureFile
{
    juce::File file;
    explicit CaptureFile(const juce::String& name, const juce::String& text = {})
        : file(juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name))
    {
        if (text.isNotEmpty())
            file.replaceWithText(text);
        else
            juce::File(GRITLANTERN_RESOURCES_DIR).getChildFile("BOOST.nam").copyFileTo(file);
    }
    ~CaptureFile() { file.deleteFile(); }
};

int pixelsNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colourNear(image.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

// Pedal A's name band at 1000 x 800.
const juce::Rectangle<int> nameBandA{182, 530, 156, 60};
} // namespace

TEST_F(EditorFixture, ThePedalMenuListsTheProfilesThenLoadCaptureFile)
{
    const auto names = CobblewortAudioProcessor::getProfileNames();
    const auto items = [&](int pedal)
    {
        std::vector<juce::PopupMenu::Item> list;
        const auto menu = EditorTestAccess::profileMenu(*editor, pedal);
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            list.push_back(it.getItem());
        return list;
    };

    const auto menu = items(0);
    ASSERT_EQ(menu.size(), static_cast<size_t>(names.size()) + 2);
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(menu[static_cast<size_t>(i)].itemID, i + 1);
        EXPECT_EQ(menu[static_cast<size_t>(i)].text, names[i]);
        EXPECT_EQ(menu[static_cast<size_t>(i)].isTicked, i == CobblewortAudioProcessor::defaultPedalAProfile);
    }
    EXPECT_TRUE(menu[static_cast<size_t>(names.size())].isSeparator);
    EXPECT_EQ(menu.back().text, "Load capture file...");
    EXPECT_EQ(menu.back().itemID, CobblewortAudioProcessorEditor::loadCaptureItemId);

    // With a capture on pedal A no profile is ticked there; pedal B still ticks its own.
    const CaptureFile capture("My Capture.nam");
    processor->loadCaptureFile(0, capture.file);
    ASSERT_TRUE(processor->waitForPendingModelLoads(20000));
    ASSERT_EQ(processor->captureName(0), "My Capture");
    for (const auto& item : items(0))
        EXPECT_FALSE(item.isTicked) << item.text;
    EXPECT_TRUE(items(1)[static_cast<size_t>(CobblewortAudioProcessor::defaultPedalBProfile)].isTicked);

    // The ticked-looking choice of the profile the parameter already names leaves the capture;
    // another profile moves the parameter.
    EditorTestAccess::profileMenuChosen(*editor, 0, CobblewortAudioProcessor::defaultPedalAProfile + 1);
    EXPECT_TRUE(processor->captureName(0).isEmpty());
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), static_cast<float>(CobblewortAudioProcessor::defaultPedalAProfile));
    EditorTestAccess::profileMenuChosen(*editor, 0, 6);
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), 5.0f);
    EditorTestAccess::profileMenuChosen(*editor, 0, 0); // dismissed
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), 5.0f);
}

TEST_F(EditorFixture, TheDisplayShowsTheCapturesNameFittedLikeAProfileName)
{
    const auto builtIn = render();
    const CaptureFile capture("An Unusually Long Capture Name.nam");
    processor->loadCaptureFile(0, capture.file);
    ASSERT_TRUE(processor->waitForPendingModelLoads(20000));
    const auto image = render();

    // Another name, in the same magenta.
    int changed = 0;
    for (int y = nameBandA.getY(); y < nameBandA.getBottom(); ++y)
        for (int x = nameBandA.getX(); x < nameBandA.getRight(); ++x)
            changed += builtIn.getPixelAt(x, y) != image.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(changed, 200);
    int left = 1000, right = -1;
    for (int y = nameBandA.getY(); y < nameBandA.getBottom(); ++y)
        for (int x = 150; x < 370; ++x)
            if (colourNear(image.getPixelAt(x, y), profileMagenta, 40))
            {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Longer than any profile name: at the 18-point floor it is fitted into the area itself.
    EXPECT_GE(left, 182);
    EXPECT_LE(right, 338);
    EXPECT_GT(right - left, 100);
}

TEST_F(EditorFixture, ARefusedFileShowsItsMessageOnThePedalForAFewSeconds)
{
    const CaptureFile bad("bad.nam",
                          R"({"version":"0.5.4","architecture":"Transformer","config":{},"weights":[]})");
    processor->loadCaptureFile(1, bad.file);
    ASSERT_TRUE(processor->waitForPendingModelLoads(20000));
    ASSERT_EQ(processor->pedalMessage(1).text, "Not a capture: unsupported architecture 'Transformer'");

    const auto image = render();
    const juce::Rectangle<int> nameBandB{656, 530, 156, 60};
    EXPECT_GT(pixelsNear(image, nameBandB, messageText, 30), 50);
    EXPECT_LT(pixelsNear(image, nameBandB, profileMagenta, 6), 5);
    EXPECT_GT(pixelsNear(image, nameBandA, profileMagenta, 6), 100); // pedal A keeps its name
    EXPECT_TRUE(processor->captureName(1).isEmpty());
}

TEST_F(EditorFixture, AFileDroppedOnAPedalsHalfLoadsThere)
{
    const CaptureFile capture("Dropped.nam");
    EXPECT_TRUE(editor->isInterestedInFileDrag({capture.file.getFullPathName()}));
    EXPECT_FALSE(editor->isInterestedInFileDrag({"/tmp/riff.wav"}));

    editor->filesDropped({"/tmp/riff.wav", capture.file.getFullPathName()}, 700, 400);
    ASSERT_TRUE(processor->waitForPendingModelLoads(20000));
    EXPECT_TRUE(processor->captureName(0).isEmpty());
    EXPECT_EQ(processor->captureName(1), "Dropped");

    editor->filesDropped({capture.file.getFullPathName()}, 300, 600);
    ASSERT_TRUE(processor->waitForPendingModelLoads(20000));
    EXPECT_EQ(processor->captureName(0), "Dropped");
}
