// Images and typefaces of the editor: embedded copies first, files in the Resources folders only
// when an embedded copy is missing or broken.

#include "../PluginEditor.h"

#include <cstring>

#include <BinaryData.h>

namespace
{
// One row of the lookup table. The pointers refer to arrays compiled into BinaryData, so a row
// owns nothing and stays valid for the whole run.
struct EmbeddedImage
{
    const char* fileName;
    const char* data;
    int size;
};

// Every image of the catalogue, reached through its named array.
const EmbeddedImage embeddedImages[] = {
    {"background.png", BinaryData::background_png, BinaryData::background_pngSize},
    {"background_new.png", BinaryData::background_new_png, BinaryData::background_new_pngSize},
    {"orangeknob101.png", BinaryData::orangeknob101_png, BinaryData::orangeknob101_pngSize},
    {"light.png", BinaryData::light_png, BinaryData::light_pngSize},
    {"lightA.png", BinaryData::lightA_png, BinaryData::lightA_pngSize},
    {"lightB.png", BinaryData::lightB_png, BinaryData::lightB_pngSize},
    {"pedal_toggle.png", BinaryData::pedal_toggle_png, BinaryData::pedal_toggle_pngSize},
    {"lefty.png", BinaryData::lefty_png, BinaryData::lefty_pngSize},
    {"lefty_hover.png", BinaryData::lefty_hover_png, BinaryData::lefty_hover_pngSize},
    {"lefty_clicked.png", BinaryData::lefty_clicked_png, BinaryData::lefty_clicked_pngSize},
    {"righty.png", BinaryData::righty_png, BinaryData::righty_pngSize},
    {"righty_hover.png", BinaryData::righty_hover_png, BinaryData::righty_hover_pngSize},
    {"righty_clicked.png", BinaryData::righty_clicked_png, BinaryData::righty_clicked_pngSize},
    {"info.png", BinaryData::info_png, BinaryData::info_pngSize},
    {"info_clicked.png", BinaryData::info_clicked_png, BinaryData::info_clicked_pngSize},
    {"about.png", BinaryData::about_png, BinaryData::about_pngSize},
};
} // namespace

// Each string has to match a table row exactly, case included, or the lookup goes to the Resources
// folders instead. An asset found nowhere leaves an invalid image and raises no error; paint(),
// for one, fills the panel with a flat colour when backgroundImage is invalid.
void CobblewortAudioProcessorEditor::loadImages()
{
    backgroundImage = loadImageAsset("background_new.png");
    knobStripImage = loadImageAsset("orangeknob101.png");
    pedalToggleImage = loadImageAsset("pedal_toggle.png");
    lightImage = loadImageAsset("light.png");
    lightAImage = loadImageAsset("lightA.png");
    lightBImage = loadImageAsset("lightB.png");
    leftArrowImage = loadImageAsset("lefty.png");
    leftArrowHoverImage = loadImageAsset("lefty_hover.png");
    leftArrowDownImage = loadImageAsset("lefty_clicked.png");
    rightArrowImage = loadImageAsset("righty.png");
    rightArrowHoverImage = loadImageAsset("righty_hover.png");
    rightArrowDownImage = loadImageAsset("righty_clicked.png");
    infoImage = loadImageAsset("info.png");
    infoDownImage = loadImageAsset("info_clicked.png");
    aboutImage = loadImageAsset("about.png");
}

// A typeface found neither embedded nor on disk stays null, which getFont() accepts.
void CobblewortAudioProcessorEditor::loadFonts()
{
    robotoTypeface = loadTypefaceAsset("Roboto-Regular.ttf");
    michromaTypeface = loadTypefaceAsset("Michroma-Regular.ttf");
    barcadeTypeface = loadTypefaceAsset("barcadboldital.ttf");
}

// Searches the table by file name, then the disk. The result can still be an invalid image, so
// callers test isValid() before relying on it.
juce::Image CobblewortAudioProcessorEditor::loadImageAsset(const juce::String& fileName) const
{
    juce::Image image;
    for (const auto& entry : embeddedImages)
    {
        if (fileName == entry.fileName)
        {
            // The cache hands a second editor the already decoded pixels.
            image = juce::ImageCache::getFromMemory(entry.data, entry.size);
            break;
        }
    }

    // One test covers two cases: no row matched, or the embedded bytes could not be decoded. If
    // findResourceFile() finds nothing either, loading from its empty File gives an invalid image
    // again.
    if (!image.isValid())
        image = juce::ImageFileFormat::loadFrom(findResourceFile(fileName));
    return image;
}

// Unlike the images, fonts have no table here: the generated BinaryData index is searched by
// original file name, and the Resources folders serve as the second source. Returns null when both
// fail.
juce::Typeface::Ptr CobblewortAudioProcessorEditor::loadTypefaceAsset(const juce::String& fileName) const
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // The two BinaryData lists run in parallel, so the index that matches an original file
        // name also selects the resource identifier that getNamedResource() expects.
        if (std::strcmp(BinaryData::originalFilenames[i], fileName.toRawUTF8()) != 0)
            continue;

        int size = 0;
        // Only a non-empty resource is used; otherwise the break below ends the search and control
        // passes to the file lookup.
        if (const auto* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
            data != nullptr && size > 0)
            return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
        break;
    }

    const auto file = findResourceFile(fileName);
    juce::MemoryBlock block;
    // A missing or unreadable file falls through to the null return, so no typeface is made from
    // an empty block.
    if (file.existsAsFile() && file.loadFileAsData(block))
        return juce::Typeface::createSystemTypefaceFor(block.getData(), block.getSize());
    return nullptr;
}

// Returns the first candidate that exists, so the order of the array is the order of preference.
juce::File CobblewortAudioProcessorEditor::findResourceFile(const juce::String& fileName) const
{
    // Within a plug-in, JUCE reports the plug-in's own binary here where it can, not the host's,
    // so the first two candidates follow the plug-in. For a binary at Contents/MacOS/Name they are
    // Contents/MacOS/Resources and Contents/Resources.
    const auto executable = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();

    // Next to the executable, then the bundle's own Resources folder, then the working directory.
    const juce::File candidates[] = {
        executable.getSiblingFile("Resources").getChildFile(fileName),
        executable.getParentDirectory().getSiblingFile("Resources").getChildFile(fileName),
        workingDirectory.getChildFile("Resources").getChildFile(fileName),
        workingDirectory.getChildFile("GRITLANTERN_JUCE").getChildFile("Resources").getChildFile(fileName),
    };
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;
    // An empty File fails existsAsFile(), so callers need no separate not-found flag.
    return {};
}

// Takes the height in design units and applies the panel scale itself, so callers must not scale
// it first: 15 at a scale of 0.5 gives a height of 7.5.
juce::Font CobblewortAudioProcessorEditor::getFont(const juce::Typeface::Ptr& typeface, float height) const
{
    // A null typeface selects JUCE's default font at the same height, which keeps text visible
    // without the font asset.
    if (typeface != nullptr)
        return juce::Font(typeface).withHeight(height * scale);
    return juce::Font(height * scale);
}
