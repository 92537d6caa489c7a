// The small image buttons: profile arrows (normal, mouse over, pressed) and the information button.

#include "Artwork.h"
#include "Layout.h"

namespace assets
{
namespace
{

// Both button states share this body. The caller picks the state with raised and scales the two
// body colours with brightness; the fill must come before the rim effects, which lie on top of it.
void drawButtonBody(juce::Graphics& g, const juce::Path& body, bool raised, float brightness)
{
    drawBlurredPath(g, body, juce::Colours::black.withAlpha(raised ? 0.8f : 0.5f), 1.0f,
                    {0.0f, raised ? 1.0f : 0.4f});
    const auto area = body.getBounds();
    const auto top = juce::Colour(0xFF38322E).withMultipliedBrightness(brightness);
    const auto bottom = juce::Colour(0xFF151312).withMultipliedBrightness(brightness);
    // Raised runs light to dark downwards. Pressed swaps the two colours, so the same light from
    // above makes the body look hollow.
    g.setGradientFill(juce::ColourGradient(raised ? top : bottom, 0.0f, area.getY(), raised ? bottom : top,
                                           0.0f, area.getBottom(), false));
    g.fillPath(body);
    if (raised)
    {
        // The highlight fades to nothing at half height, so only the upper rim looks lit.
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.28f), 0.0f, area.getY(),
                                               juce::Colours::white.withAlpha(0.0f), 0.0f, area.getCentreY(),
                                               false));
        g.strokePath(body, juce::PathStrokeType(1.0f));
    }
    else
    {
        drawInnerShadow(g, body, juce::Colours::black.withAlpha(0.8f), 1.6f, {0.0f, 1.4f});
    }
    g.setColour(juce::Colours::black.withAlpha(0.85f));
    g.strokePath(body, juce::PathStrokeType(0.7f));
}

} // namespace

juce::Image renderArrow(bool pointsLeft, int state)
{
    constexpr int width = 59, height = 28;
    auto image = makeArtCanvas(width, height);
    juce::Graphics g(image);
    useDesignUnits(g);

    const bool pressed = state == 2, hover = state == 1;
    juce::Path body;
    body.addRoundedRectangle(layout::arrowPill(pointsLeft), 8.0f);
    // Mouse over brightens the body by 1.3 but keeps it raised; only state 2 sinks it.
    drawButtonBody(g, body, !pressed, hover ? 1.3f : 1.0f);

    const auto c = body.getBounds().getCentre().translated(0.0f, pressed ? 1.0f : 0.0f);
    // The sign is applied to y as well as x, which turns the triangle by half a turn instead of
    // mirroring it; a mirror image would reverse the winding. Pointing left, the tip lands at c.x
    // - 6.5 and the back edge at c.x + 4.5.
    const float dir = pointsLeft ? -1.0f : 1.0f;
    juce::Path arrow;
    // Same winding for both directions, so the outline and the fill add up instead of cancelling.
    arrow.startNewSubPath(c.x + dir * 6.5f, c.y);
    arrow.lineTo(c.x - dir * 4.5f, c.y - dir * 6.5f);
    arrow.lineTo(c.x - dir * 4.5f, c.y + dir * 6.5f);
    arrow.closeSubPath();
    juce::Path solid;
    // The stroke rounds the corners and adds one unit on each side. It covers only the outline, so
    // the triangle itself is added to fill the middle.
    juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(solid, arrow);
    solid.addPath(arrow);

    const auto colour = pressed ? palette::magenta
                        : hover ? juce::Colour(0xFFFF7BD3)
                                : juce::Colour(0xFFD8CAB8);
    if (pressed || hover)
        drawBlurredPath(g, solid, palette::magenta.withAlpha(hover ? 0.9f : 0.6f), 2.5f);
    else
        drawBlurredPath(g, solid, juce::Colours::black.withAlpha(0.8f), 0.8f, {0.0f, 1.0f});
    g.setColour(colour);
    g.fillPath(solid);
    return image;
}

juce::Image renderInfoButton(bool pressed)
{
    constexpr int size = 23;
    auto image = makeArtCanvas(size, size);
    juce::Graphics g(image);
    useDesignUnits(g);

    juce::Path body;
    // The inset of 1.5 leaves a disc 20 units wide and keeps room for the soft shadow inside the
    // 23 unit image.
    body.addEllipse(1.5f, 1.5f, size - 3.0f, size - 3.0f);
    drawButtonBody(g, body, !pressed, 1.1f);

    const auto ink = pressed ? palette::lime : juce::Colour(0xFFE4D6C4);
    const float dy = pressed ? 0.5f : 0.0f;
    g.setColour(ink.withAlpha(0.85f));
    g.drawEllipse(juce::Rectangle<float>(3.2f, 3.2f, size - 6.4f, size - 6.4f).translated(0.0f, dy), 1.1f);
    g.setColour(ink);
    // The dot spans y 6.1 to 8.7 and the stem 9.6 to 16.2, a gap of 0.9 units. Ring, dot and stem
    // all take dy, so the mark moves as one when pressed.
    g.fillEllipse(juce::Rectangle<float>(2.6f, 2.6f).withCentre({size * 0.5f, 7.4f + dy}));
    g.fillRoundedRectangle(juce::Rectangle<float>(size * 0.5f - 1.2f, 9.6f + dy, 2.4f, 6.6f), 0.8f);
    return image;
}

} // namespace assets
