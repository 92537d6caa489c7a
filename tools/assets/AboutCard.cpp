// The information card. The editor writes the credits, the version and the close mark over it, so
// the card is a quiet textured plate with a frame: the upper left stays free for 14 text rows, the
// close mark gets a socket in the top right corner and the version a small caption bottom right.

#include "Artwork.h"
#include "Emblem.h"
#include "Layout.h"

namespace assets
{

juce::Image renderAboutCard(const Fonts& fonts)
{
    constexpr int width = 635, height = 358;
    // Drawn in card units: the card fills the 635 x 358 design rectangle at (176, 282).
    auto image = makeArtCanvas(width, height);
    juce::Graphics g(image);
    useDesignUnits(g);
    juce::Random rng(0x41424F55);

    const juce::Rectangle<float> card{0.0f, 0.0f, (float)width, (float)height};
    juce::Path plate;
    plate.addRoundedRectangle(card.reduced(1.0f), 14.0f);

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF24201C), 0.0f, 0.0f, juce::Colour(0xFF0F0E0C),
                                           0.0f, (float)height, false));
    g.fillPath(plate);
    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(plate);
        // Faint brushed streaks.
        for (int y = 0; y < height; ++y)
        {
            g.setColour((rng.nextBool() ? juce::Colours::white : juce::Colours::black)
                            .withAlpha(rng.nextFloat() * 0.018f));
            g.fillRect(0.0f, (float)y, (float)width, 1.0f);
        }
        // Watermark: the lantern, large and faint, on the right where text lines rarely reach.
        drawLantern(g, {520.0f, 150.0f}, 230.0f, 0.35f, 0.10f);
    }
    addGrain(image, image.getBounds(), 0.03f, rng);

    // Frame: a thin orange rule inside a dark bevelled edge.
    g.setColour(juce::Colours::black);
    g.strokePath(plate, juce::PathStrokeType(2.0f));
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.22f), 0.0f, 0.0f,
                                           juce::Colours::white.withAlpha(0.02f), 0.0f, (float)height,
                                           false));
    juce::Path bevel;
    bevel.addRoundedRectangle(card.reduced(3.0f), 12.0f);
    g.strokePath(bevel, juce::PathStrokeType(1.0f));
    juce::Path rule;
    rule.addRoundedRectangle(card.reduced(10.0f), 9.0f);
    g.setColour(palette::orange.withAlpha(0.55f));
    g.strokePath(rule, juce::PathStrokeType(1.2f));

    // Close-mark socket at design (771..801, 292..322), i.e. card (595..625, 10..40).
    juce::Path socket;
    socket.addEllipse(juce::Rectangle<float>(28.0f, 28.0f).withCentre({610.0f, 25.0f}));
    g.setColour(juce::Colour(0xFF0A0908));
    g.fillPath(socket);
    drawInnerShadow(g, socket, juce::Colours::black, 2.0f, {0.0f, 1.5f});
    g.setColour(palette::lime.withAlpha(0.35f));
    g.strokePath(socket, juce::PathStrokeType(1.0f));

    // Footer: a divider under the 14 text rows (they end at card y 287) and the logotype.
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.fillRect(30.0f, 301.0f, 575.0f, 1.0f);
    g.setColour(palette::printDim.withAlpha(0.3f));
    g.fillRect(30.0f, 300.0f, 575.0f, 1.0f);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(fonts.displayFont(24.0f), "GRITLANTERN", 30.0f, 337.0f);
    juce::Path logo;
    glyphs.createPath(logo);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFFFC27A), 0.0f, 318.0f, juce::Colour(0xFFB8501A),
                                           0.0f, 340.0f, false));
    g.fillPath(logo);

    // Caption for the version number, which the editor writes at card (570, 333).
    g.setColour(palette::printDim);
    auto caption = fonts.labelFont(8.0f);
    caption.setExtraKerningFactor(0.3f);
    g.setFont(caption);
    g.drawText("VERSION", juce::Rectangle<float>(470.0f, 326.0f, 92.0f, 14.0f),
               juce::Justification::centredRight, false);
    return image;
}

} // namespace assets
