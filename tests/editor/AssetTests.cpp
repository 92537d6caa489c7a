// Asset lookup: embedded images and fonts first, then the Resources folders; the scaled font.

#include "EditorTestSupport.h"

namespace
{
// Runs a test body with the working directory moved to a scratch folder, restored afterwards.
struct ScratchWorkingDirectory
{
    ScratchWorkingDirectory()
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }
    ~ScratchWorkingDirectory()
    {
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    juce::File resources() const { return folder.getChildFile("Resources"); }

    juce::File previous = juce::File::getCurrentWorkingDirectory();
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("gritlantern-editor-test-" + juce::Uuid().toString());
};
} // namespace

TEST_F(EditorFixture, LoadsEmbeddedImagesIncludingOnesTheEditorNeverAsksFor)
{
    ScratchWorkingDirectory scratch; // no Resources folder anywhere near
    const auto background = EditorTestAccess::loadImageAsset(*editor, "background.png");
    ASSERT_TRUE(background.isValid());
    EXPECT_EQ(background.getWidth(), 800);
    EXPECT_EQ(background.getHeight(), 634);

    const auto strip = EditorTestAccess::loadImageAsset(*editor, "orangeknob101.png");
    EXPECT_EQ(strip.getWidth(), 2 * 128);
    EXPECT_EQ(strip.getHeight(), 2 * 12928);

    EXPECT_FALSE(EditorTestAccess::loadImageAsset(*editor, "Background_new.png").isValid());
}

TEST_F(EditorFixture, FallsBackToTheResourcesFolderByExactFileName)
{
    ScratchWorkingDirectory scratch;
    ASSERT_TRUE(scratch.resources().createDirectory());

    // A case variant of an embedded name is not embedded, so only the file can supply it.
    juce::Image marker(juce::Image::ARGB, 3, 2, true);
    marker.setPixelAt(1, 1, juce::Colours::orange);
    juce::PNGImageFormat png;
    {
        juce::FileOutputStream out(scratch.resources().getChildFile("Background_new.png"));
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(png.writeImageToStream(marker, out));
    }
    const auto loaded = EditorTestAccess::loadImageAsset(*editor, "Background_new.png");
    ASSERT_TRUE(loaded.isValid());
    EXPECT_EQ(loaded.getWidth(), 3);
    EXPECT_EQ(loaded.getPixelAt(1, 1), juce::Colours::orange);

    // An embedded font wins over a file of the same name; an unknown font comes from the folder.
    const auto roboto =
        juce::File(juce::String(GRITLANTERN_RESOURCES_DIR)).getChildFile("Roboto-Regular.ttf");
    ASSERT_TRUE(roboto.copyFileTo(scratch.resources().getChildFile("Extra-Font.ttf")));
    const auto extra = EditorTestAccess::loadTypefaceAsset(*editor, "Extra-Font.ttf");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->getName(), "Roboto");

    EXPECT_EQ(EditorTestAccess::loadTypefaceAsset(*editor, "Missing-Font.ttf"), nullptr);
}

TEST_F(EditorFixture, LoadsEmbeddedFontsByOriginalFileName)
{
    ScratchWorkingDirectory scratch;
    const auto hound = EditorTestAccess::loadTypefaceAsset(*editor, "TG-BloodHound.ttf");
    ASSERT_NE(hound, nullptr);
    EXPECT_EQ(hound->getName(), "Barcade Bold Italic");

    const auto roboto = EditorTestAccess::loadTypefaceAsset(*editor, "Roboto-Regular.ttf");
    ASSERT_NE(roboto, nullptr);
    EXPECT_EQ(roboto->getName(), "Roboto");

    EXPECT_EQ(EditorTestAccess::loadTypefaceAsset(*editor, "roboto-regular.ttf"), nullptr); // exact case only
}

TEST_F(EditorFixture, FontsScaleWithTheWindow)
{
    editor->setSize(750, 600);
    const auto barcade = EditorTestAccess::barcade(*editor);
    ASSERT_NE(barcade, nullptr);
    EXPECT_FLOAT_EQ(EditorTestAccess::getFont(*editor, barcade, 20.0f).getHeight(), 15.0f);
    EXPECT_EQ(EditorTestAccess::getFont(*editor, barcade, 20.0f).getTypefaceName(), "Barcade Bold Italic");
    // Without a typeface: the default font at the same scaled height.
    EXPECT_FLOAT_EQ(EditorTestAccess::getFont(*editor, nullptr, 20.0f).getHeight(), 15.0f);

    editor->setSize(2000, 1600);
    EXPECT_FLOAT_EQ(EditorTestAccess::getFont(*editor, barcade, 20.0f).getHeight(), 40.0f);
}

TEST_F(EditorFixture, EmbeddedAssetsWinOverSameNamedFilesOnDisk)
{
    // Decoys with the embedded names, where the fallback would look first.
    ScratchWorkingDirectory scratch;
    ASSERT_TRUE(scratch.resources().createDirectory());
    juce::Image decoy(juce::Image::ARGB, 3, 2, true);
    decoy.clear(decoy.getBounds(), juce::Colours::orange);
    juce::PNGImageFormat png;
    for (const char* name : {"background.png", "orangeknob101.png", "lightA.png"})
    {
        juce::FileOutputStream out(scratch.resources().getChildFile(name));
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(png.writeImageToStream(decoy, out));
    }
    const auto roboto =
        juce::File(juce::String(GRITLANTERN_RESOURCES_DIR)).getChildFile("Roboto-Regular.ttf");
    ASSERT_TRUE(roboto.copyFileTo(scratch.resources().getChildFile("Michroma-Regular.ttf")));

    for (const char* name : {"background.png", "orangeknob101.png", "lightA.png"})
    {
        const auto image = EditorTestAccess::loadImageAsset(*editor, name);
        ASSERT_TRUE(image.isValid()) << name;
        EXPECT_GT(image.getWidth(), 3) << name;
    }
    const auto michroma = EditorTestAccess::loadTypefaceAsset(*editor, "Michroma-Regular.ttf");
    ASSERT_NE(michroma, nullptr);
    EXPECT_EQ(michroma->getName(), "Michroma");
}
