// gritlantern_assets: renders the editor's 16 PNG images into the resources folder, at twice their
// design size (artScale), and checks each written file's PNG header (size, 8-bit RGBA, not
// interlaced).
//
//   gritlantern_assets [--resources DIR] [--preview DIR]
//
// DIR defaults to ./Resources. The fonts are read from the same folder (tools/fonts writes them).
// With --preview, two check pictures of the assembled editor are written there as well.

#include "Artwork.h"

#include <cstring>
#include <functional>
#include <iostream>

namespace
{

struct Asset
{
    const char* fileName;
    int width;
    int height;
    std::function<juce::Image()> render;
};

// Reads the IHDR chunk of a PNG file and checks it against what the editor expects.
bool checkPngHeader(const juce::File& file, int width, int height)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 33)
        return false;
    const auto* b = static_cast<const juce::uint8*>(bytes.getData());
    auto be32 = [b](int at)
    {
        return (int)((juce::uint32)b[at] << 24 | (juce::uint32)b[at + 1] << 16 |
                     (juce::uint32)b[at + 2] << 8 | b[at + 3]);
    };
    const bool signature = b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && std::memcmp(b + 12, "IHDR", 4) == 0;
    const bool ok =
        signature && be32(16) == width && be32(20) == height && b[24] == 8 && b[25] == 6 && b[28] == 0;
    std::cout << (ok ? "ok   " : "BAD  ") << file.getFileName() << "  " << be32(16) << "x" << be32(20)
              << " depth " << (int)b[24] << " colour type " << (int)b[25] << " interlace " << (int)b[28]
              << "  " << file.getSize() << " bytes\n";
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::File resources = juce::File::getCurrentWorkingDirectory().getChildFile("Resources");
    juce::File preview;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        if (arg == "--resources" && i + 1 < argc)
            resources = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else if (arg == "--preview" && i + 1 < argc)
            preview = juce::File::getCurrentWorkingDirectory().getChildFile(argv[++i]);
        else
        {
            std::cerr << "usage: gritlantern_assets [--resources DIR] [--preview DIR]\n";
            return 2;
        }
    }

    assets::Fonts fonts;
    if (!fonts.load(resources))
        return 1;

    using namespace assets;
    // Design sizes; every image but the unused small background is written at artScale pixels per
    // unit. That one is never drawn, so more pixels would only add bytes.
    constexpr int x = artScale;
    const Asset images[] = {
        {"about.png", 635 * x, 358 * x, [&] { return renderAboutCard(fonts); }},
        {"background.png", 800, 634, [&] { return renderPanel(fonts, 800, 634); }},
        {"background_new.png", 1000 * x, 800 * x, [&] { return renderPanel(fonts, 1000 * x, 800 * x); }},
        {"info.png", 23 * x, 23 * x, [] { return renderInfoButton(false); }},
        {"info_clicked.png", 23 * x, 23 * x, [] { return renderInfoButton(true); }},
        {"lefty.png", 59 * x, 28 * x, [] { return renderArrow(true, 0); }},
        {"lefty_clicked.png", 59 * x, 28 * x, [] { return renderArrow(true, 2); }},
        {"lefty_hover.png", 59 * x, 28 * x, [] { return renderArrow(true, 1); }},
        {"light.png", 396 * x, 83 * x, [] { return renderLampStrip(99, 83, 4); }},
        {"orangeknob101.png", 128 * x, 12928 * x, [] { return renderKnobStrip(101); }},
        {"pedal_toggle.png", 132 * x, 71 * x, [] { return renderFootswitch(); }},
        {"righty.png", 59 * x, 28 * x, [] { return renderArrow(false, 0); }},
        {"righty_clicked.png", 59 * x, 28 * x, [] { return renderArrow(false, 2); }},
        {"righty_hover.png", 59 * x, 28 * x, [] { return renderArrow(false, 1); }},
        {"lightA.png", 194 * x, 82 * x, [] { return renderLampStrip(97, 82, 2); }},
        {"lightB.png", 198 * x, 83 * x, [] { return renderLampStrip(99, 83, 2); }},
    };

    bool allGood = true;
    for (const auto& asset : images)
    {
        const auto image = asset.render();
        const auto file = resources.getChildFile(asset.fileName);
        if (image.getWidth() != asset.width || image.getHeight() != asset.height || !writePng(image, file))
        {
            std::cerr << "failed to render or write " << asset.fileName << "\n";
            allGood = false;
            continue;
        }
        allGood = checkPngHeader(file, asset.width, asset.height) && allGood;
    }

    if (preview != juce::File())
    {
        preview.createDirectory();
        allGood =
            writePng(renderPreview(fonts, resources, 0.62f, true), preview.getChildFile("preview_on.png")) &&
            writePng(renderPreview(fonts, resources, 0.0f, false), preview.getChildFile("preview_off.png")) &&
            allGood;
    }
    return allGood ? 0 : 1;
}
