// The about overlay: credit text structure, drawing, and which click opens which link.

#include "EditorTestSupport.h"

using Overlay = CobblewortAudioProcessorEditor::AboutOverlay;
using editor_test::colourNear;

namespace
{
const juce::Colour linkGreen(0xFF9FD167);

struct OverlayHarness
{
    OverlayHarness(int width, int height, juce::Image image = {})
    {
        overlay.setAssets(std::move(image), nullptr);
        overlay.setBounds(0, 0, width, height);
        overlay.setVisible(true);
        overlay.openLink = [this](const juce::URL& url) { opened.add(url.toString(false)); };
    }

    // Clicks at a point; returns the link opened, or an empty string.
    juce::String clickAt(int x, int y)
    {
        overlay.setVisible(true);
        opened.clear();
        editor_test::clickAt(overlay, {x, y});
        EXPECT_FALSE(overlay.isVisible()) << "every click closes the overlay";
        EXPECT_LE(opened.size(), 1);
        return opened.isEmpty() ? juce::String() : opened[0];
    }

    Overlay overlay;
    juce::StringArray opened;
};
} // namespace

TEST(AboutOverlay, CreditTextKeepsItsFourteenLineStructure)
{
    const auto lines = Overlay::getCreditLines();
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "GRITLANTERN");
    EXPECT_EQ(lines[1], "By Quillfen Sound");
    EXPECT_EQ(lines[5], "Development and GUI");
    EXPECT_EQ(lines[10], "VST is a registered trademark of Steinberg Media Technologies GmbH");
    EXPECT_TRUE(lines[4].isEmpty());
    // Credits name what is really there: our own art tool, JUCE, the fonts, the model format; and
    // the licence the README and LICENSE give.
    EXPECT_TRUE(lines[8].contains("art tool"));
    EXPECT_TRUE(lines[11].contains("JUCE") && lines[11].contains("Roboto") &&
                lines[11].contains("Michroma") && lines[11].contains("Exo 2"));
    EXPECT_TRUE(lines[12].contains("Neural Amp Modeler"));
    EXPECT_TRUE(lines[13].contains("GPL-3.0"));
    EXPECT_FALSE(Overlay::getCreditLines().joinIntoString("\n").containsIgnoreCase("all rights reserved"));

    // The four link rows sit over the address lines, and each opens the address it shows.
    const auto targets = Overlay::getLinkTargets();
    ASSERT_EQ(targets.size(), 4);
    const int addressLines[] = {2, 3, 6, 9};
    for (int i = 0; i < 4; ++i)
    {
        const auto& line = lines[addressLines[i]];
        EXPECT_TRUE(line.containsIgnoreCase("http") || line.containsChar('@')) << line;
        EXPECT_TRUE(targets[i].endsWith(line)) << targets[i] << " vs " << line;
    }
    EXPECT_TRUE(targets[2].startsWith("mailto:"));
    EXPECT_TRUE(lines[13].contains("GRITLANTERN") && lines[13].contains("Quillfen Sound"));
}

TEST(AboutOverlay, ClicksOpenTheTabledRowsAndAlwaysClose)
{
    const auto targets = Overlay::getLinkTargets();
    struct Case
    {
        int x, y;
        int link; // -1: closes without opening
    };
    const Case at1000x800[] = {
        {300, 360, 0},  {206, 353, 0},  {492, 370, 0},  {300, 371, 1},  // y 371 belongs to row 1
        {300, 388, 1},  {300, 430, 2},  {300, 490, 3},  {493, 360, -1}, // x 493 is past the row
        {600, 360, -1}, {205, 360, -1}, {300, 400, -1}, {300, 452, -1}, // text rows without links
        {785, 300, -1}, {10, 10, -1},   {990, 790, -1},
    };

    OverlayHarness h(1000, 800);
    for (const auto& c : at1000x800)
        EXPECT_EQ(h.clickAt(c.x, c.y), c.link < 0 ? juce::String() : targets[c.link]) << c.x << "," << c.y;
}

TEST(AboutOverlay, HitTestsFollowTheCentredScaledLayout)
{
    const auto targets = Overlay::getLinkTargets();

    // 1200 x 800: a 100-pixel band on each side; the rows move right with the card.
    OverlayHarness wide(1200, 800);
    EXPECT_EQ(wide.clickAt(400, 371), targets[1]);
    EXPECT_EQ(wide.clickAt(300, 360), juce::String()); // design x 200, left of the rows
    EXPECT_EQ(wide.clickAt(592, 360), targets[0]);
    EXPECT_EQ(wide.clickAt(593, 360), juce::String());

    // 750 x 600: row 0 spans y 265..278 (353 x 0.75 = 264.75, height 13.5 -> 14) and row 1 starts
    // at 278 (371 x 0.75 = 278.25): the rounded rows share a pixel, and the first row wins it.
    OverlayHarness small(750, 600);
    EXPECT_EQ(small.clickAt(200, 265), targets[0]);
    EXPECT_EQ(small.clickAt(200, 278), targets[0]);
    EXPECT_EQ(small.clickAt(200, 279), targets[1]);
    EXPECT_EQ(small.clickAt(200, 264), juce::String());
    // The close mark (771, 292)-(801, 322) maps to x 578..600, y 219..241.
    EXPECT_EQ(small.clickAt(590, 230), juce::String());
}

TEST(AboutOverlay, DimsThePanelAndDrawsAddressesInTheLinkColour)
{
    OverlayHarness h(1000, 800);
    juce::Image panel(juce::Image::ARGB, 1000, 800, true);
    {
        juce::Graphics g(panel);
        g.fillAll(juce::Colours::white);
        h.overlay.paintEntireComponent(g, false);
    }
    // Outside the card: white under 70 % black.
    EXPECT_TRUE(colourNear(panel.getPixelAt(50, 50), juce::Colour(0xFF4D4D4D), 2));
    // Without the about picture the card is darkened twice: 0.3 x 0.55 x 0.55 of white.
    EXPECT_TRUE(colourNear(panel.getPixelAt(190, 300), juce::Colour(0xFF171717), 3));

    const auto greenPixelsInRow = [&](int k)
    {
        int n = 0;
        for (int y = 317 + 18 * k; y < 335 + 18 * k; ++y)
            for (int x = 206; x < 782; ++x)
                n += colourNear(panel.getPixelAt(x, y), linkGreen, 10) ? 1 : 0;
        return n;
    };
    for (int k : {2, 3, 6, 9})
        EXPECT_GT(greenPixelsInRow(k), 20) << "row " << k;
    for (int k : {0, 1, 5, 7, 8, 10, 13})
        EXPECT_EQ(greenPixelsInRow(k), 0) << "row " << k;

    // The close mark and the version are drawn in the link colour too.
    int closeInk = 0, versionInk = 0;
    for (int y = 292; y < 322; ++y)
        for (int x = 771; x < 801; ++x)
            closeInk += colourNear(panel.getPixelAt(x, y), linkGreen, 10) ? 1 : 0;
    for (int y = 600; y < 630; ++y)
        for (int x = 746; x < 790; ++x)
            versionInk += colourNear(panel.getPixelAt(x, y), linkGreen, 10) ? 1 : 0;
    EXPECT_GT(closeInk, 10);
    EXPECT_GT(versionInk, 10);
}

TEST_F(EditorFixture, OverlayShowsTheAboutPictureFullyOpaque)
{
    auto& overlay = EditorTestAccess::overlay(*editor);
    overlay.setVisible(true);
    const auto image = render();

    // The card is about.png drawn at its design size (the file holds twice as many pixels): a
    // pixel clear of the text matches the file's pixels there, not a dimmed copy of them.
    const auto about = EditorTestAccess::loadImageAsset(*editor, "about.png");
    ASSERT_TRUE(about.isValid());
    ASSERT_EQ(about.getWidth(), 2 * 635);
    const auto expected = editor_test::designPixel(about, 2, 300, 250);
    ASSERT_EQ(expected.getAlpha(), 255);
    EXPECT_TRUE(colourNear(image.getPixelAt(176 + 300, 282 + 250), expected, 2))
        << expected.toDisplayString(true);
}

TEST_F(EditorFixture, EveryCreditLineFitsItsRow)
{
    // At design size a row runs from x 206 to 782; a longer line would run off the card.
    auto& overlay = EditorTestAccess::overlay(*editor);
    const auto font = overlay.getFont(18.0f);
    for (const auto& line : Overlay::getCreditLines())
        EXPECT_LE(font.getStringWidthFloat(line), 782.0f - 206.0f) << line;
}
