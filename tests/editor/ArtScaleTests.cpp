// The panel art is embedded at twice its design size, so the editor stays sharp up to 2000 x 1600
// and on high-density screens.

#include <cmath>

#include "EditorTestSupport.h"

namespace
{
struct DesignSize
{
    const char* fileName;
    int width;
    int height;
};

// Every image the editor draws, at the size it takes in the 1000 x 800 design.
const DesignSize drawnImages[] = {
    {"about.png", 635, 358},
    {"background_new.png", 1000, 800},
    {"info.png", 23, 23},
    {"info_clicked.png", 23, 23},
    {"lefty.png", 59, 28},
    {"lefty_clicked.png", 59, 28},
    {"lefty_hover.png", 59, 28},
    {"light.png", 396, 83},
    {"orangeknob101.png", 128, 12928},
    {"pedal_toggle.png", 132, 71},
    {"righty.png", 59, 28},
    {"righty_clicked.png", 59, 28},
    {"righty_hover.png", 59, 28},
    {"lightA.png", 194, 82},
    {"lightB.png", 198, 83},
};

// Mean squared luma step between neighbouring pixels, a border of 2 pixels left out: what an
// upscaled picture loses first.
double detailEnergy(const juce::Image& image)
{
    auto luma = [&](int x, int y)
    {
        const auto c = image.getPixelAt(x, y);
        return 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue();
    };
    double sum = 0.0;
    int count = 0;
    for (int y = 2; y < image.getHeight() - 3; ++y)
        for (int x = 2; x < image.getWidth() - 3; ++x)
        {
            const double dx = luma(x + 1, y) - luma(x, y), dy = luma(x, y + 1) - luma(x, y);
            sum += dx * dx + dy * dy;
            ++count;
        }
    return sum / count;
}

juce::Image upscaledTwice(const juce::Image& image)
{
    juce::Image big(juce::Image::ARGB, 2 * image.getWidth(), 2 * image.getHeight(), true);
    juce::Graphics g(big);
    g.drawImage(image, big.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    return big;
}
} // namespace

TEST_F(EditorFixture, DrawnImagesAreEmbeddedAtTwiceTheirDesignSize)
{
    for (const auto& image : drawnImages)
    {
        SCOPED_TRACE(image.fileName);
        const auto loaded = EditorTestAccess::loadImageAsset(*editor, image.fileName);
        ASSERT_TRUE(loaded.isValid());
        EXPECT_EQ(loaded.getWidth(), 2 * image.width);
        EXPECT_EQ(loaded.getHeight(), 2 * image.height);
    }
}

// At 200 % the header (logotype, lettering, grain) must carry detail that a 100 % panel scaled up
// cannot have. Art upscaled from design size gives a ratio near 1.
TEST_F(EditorFixture, PanelAtTwiceTheDesignSizeIsSharperThanItsDesignSizeScaledUp)
{
    const juce::Rectangle<int> header{90, 45, 240, 55}; // design units, clear of every control

    editor->setSize(1000, 800);
    const auto designSize = render().getClippedImage(header).createCopy();
    editor->setSize(2000, 1600);
    const auto doubleSize = render().getClippedImage(header * 2).createCopy();

    const double native = detailEnergy(doubleSize);
    const double scaledUp = detailEnergy(upscaledTwice(designSize));
    EXPECT_GT(native, 1.5 * scaledUp) << "native " << native << ", scaled up " << scaledUp;
}
