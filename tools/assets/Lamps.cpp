// Pedal lamps: a faceted magenta jewel. The socket and the unlit jewel are part of the panel, so
// the unlit frame only adds a faint rim; the lit frame lays the glowing jewel and its halo over it.

#include "Artwork.h"
#include "Layout.h"

namespace assets
{
namespace
{

void drawUnlit(juce::Graphics& g, juce::Point<float> c)
{
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.drawEllipse(juce::Rectangle<float>(25.0f, 25.0f).withCentre(c), 1.0f);
}

void drawLit(juce::Graphics& g, juce::Point<float> c)
{
    auto disc = [&](float r) { return juce::Rectangle<float>(r * 2.0f, r * 2.0f).withCentre(c); };

    juce::Path halo;
    halo.addEllipse(disc(15.0f));
    drawBlurredPath(g, halo, palette::magenta.withAlpha(0.35f), 12.0f);
    drawBlurredPath(g, halo, palette::magenta.withAlpha(0.6f), 7.0f);
    drawBlurredPath(g, halo, juce::Colour(0xFFFF5CC8).withAlpha(0.7f), 3.5f);

    // The socket's chrome lip picks up the light.
    g.setColour(juce::Colour(0xFFFF8AD8).withAlpha(0.28f));
    g.drawEllipse(disc(15.5f), 1.6f);

    juce::ColourGradient body(juce::Colour(0xFFFFF0FA), c.x - 2.0f, c.y - 2.5f, juce::Colour(0xFFA81C7A),
                              c.x + 12.0f, c.y + 12.0f, true);
    body.addColour(0.30, juce::Colour(0xFFFF8FDC));
    body.addColour(0.62, juce::Colour(0xFFE44BB4));
    g.setGradientFill(body);
    g.fillEllipse(disc(12.0f));

    // Facets of the cut jewel.
    juce::Graphics::ScopedSaveState save(g);
    juce::Path jewel;
    jewel.addEllipse(disc(12.0f));
    g.reduceClipRegion(jewel);
    g.setColour(juce::Colours::white.withAlpha(0.16f));
    for (int i = 0; i < 8; ++i)
    {
        const float a = juce::MathConstants<float>::twoPi * (float)i / 8.0f + 0.2f;
        g.drawLine({c.translated(4.5f * std::sin(a), -4.5f * std::cos(a)),
                    c.translated(12.0f * std::sin(a), -12.0f * std::cos(a))},
                   0.8f);
    }
    g.drawEllipse(disc(4.8f), 0.8f);
    g.setColour(juce::Colours::white.withAlpha(0.85f));
    g.fillEllipse(juce::Rectangle<float>(5.0f, 3.2f).withCentre(c.translated(-4.2f, -5.4f)));
}

} // namespace

juce::Image renderLampStrip(int frameWidth, int frameHeight, int frames)
{
    auto image = makeArtCanvas(frameWidth * frames, frameHeight);
    for (int frame = 0; frame < frames; ++frame)
    {
        auto part = makeArtCanvas(frameWidth, frameHeight);
        {
            juce::Graphics g(part);
            useDesignUnits(g);
            const juce::Point<float> c{frameWidth * 0.5f, frameHeight * 0.5f};
            if (frame % 2 == 0)
                drawUnlit(g, c);
            else
                drawLit(g, c);
        }
        juce::Graphics g(image);
        useDesignUnits(g);
        drawArtLayer(g, part, (float)(frame * frameWidth));
    }
    return image;
}

} // namespace assets
