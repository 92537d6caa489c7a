/*
 * Paints a lantern from vector shapes built in unit coordinates, then scaled and moved to the
 * requested spot. The shapes are built first and painted back to front (halo, glass, flame,
 * metal), so later layers cover the edges of earlier ones. Glow controls the halo and flame and
 * warms the glass, while opacity is multiplied into each colour separately, so below full opacity
 * the lower layers show through the upper ones.
 */
#include "Emblem.h"

#include "Canvas.h"

namespace assets
{

void drawLantern(juce::Graphics& g, juce::Point<float> centre, float height, float glow, float opacity)
{
    // Built in a unit box (height 1, centred on the origin), then placed.
    const auto place = juce::AffineTransform::scale(height).translated(centre);

    // Arc angles run clockwise from twelve o'clock, so minus to plus a quarter turn traces the
    // upper half of the ellipse, left to right.
    juce::Path handle;
    handle.addCentredArc(0.0f, -0.40f, 0.10f, 0.085f, 0.0f, -juce::MathConstants<float>::halfPi,
                         juce::MathConstants<float>::halfPi, true);
    // The stroke is turned into a fillable outline so that the handle can join the metal path and
    // share its single gradient.
    juce::Path handleStroke;
    juce::PathStrokeType(0.035f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(handleStroke, handle);

    juce::Path metal;
    metal.addPath(handleStroke);
    metal.addRoundedRectangle(-0.035f, -0.36f, 0.07f, 0.05f, 0.015f); // finial
    juce::Path cap;
    cap.startNewSubPath(-0.09f, -0.33f);
    cap.lineTo(0.09f, -0.33f);
    cap.lineTo(0.27f, -0.24f);
    cap.lineTo(-0.27f, -0.24f);
    cap.closeSubPath();
    metal.addPath(cap);
    metal.addRoundedRectangle(-0.25f, -0.245f, 0.50f, 0.045f, 0.012f); // cap rim
    juce::Path base;
    base.startNewSubPath(-0.24f, 0.27f);
    base.lineTo(0.24f, 0.27f);
    base.lineTo(0.29f, 0.35f);
    base.lineTo(-0.29f, 0.35f);
    base.closeSubPath();
    metal.addPath(base);
    metal.addRoundedRectangle(-0.22f, 0.35f, 0.44f, 0.05f, 0.015f); // plinth
    // Frame posts at the glass corners.
    metal.addRoundedRectangle(-0.235f, -0.205f, 0.05f, 0.48f, 0.015f);
    metal.addRoundedRectangle(0.185f, -0.205f, 0.05f, 0.48f, 0.015f);

    // The side edges at x = -0.2 and 0.2 end up under the posts, which span 0.185 to 0.235 on each
    // side.
    juce::Path glass;
    glass.addRoundedRectangle(-0.2f, -0.205f, 0.4f, 0.48f, 0.03f);

    juce::Path flame;
    flame.startNewSubPath(0.0f, -0.10f);
    flame.cubicTo(0.035f, -0.02f, 0.075f, 0.05f, 0.055f, 0.10f);
    flame.cubicTo(0.04f, 0.15f, -0.04f, 0.15f, -0.055f, 0.10f);
    flame.cubicTo(-0.075f, 0.05f, -0.035f, -0.02f, 0.0f, -0.10f);
    flame.closeSubPath();

    // The glow spills out of the glass.
    if (glow > 0.0f)
    {
        // Slightly larger than the glass. The path is transformed first because drawBlurredPath
        // takes no transform, and the blur scales with height: 100 tall gives a sigma of 16.
        juce::Path halo;
        halo.addEllipse(-0.26f, -0.22f, 0.52f, 0.5f);
        halo.applyTransform(place);
        drawBlurredPath(g, halo, juce::Colour(0xFFFF8A2A).withAlpha(0.45f * glow * opacity), height * 0.16f);
    }

    // The transform passed to fillPath does not move gradient points, so they are taken from the
    // placed bounds.
    const auto glassArea = glass.getBounds().transformedBy(place);
    g.setGradientFill(juce::ColourGradient(
        juce::Colour(0xFF2B1A0F)
            .interpolatedWith(juce::Colour(0xFFB0561A), glow * 0.6f)
            .withMultipliedAlpha(opacity),
        glassArea.getCentreX(), glassArea.getCentreY() + glassArea.getHeight() * 0.1f,
        juce::Colour(0xFF140D09).withMultipliedAlpha(opacity), glassArea.getX(), glassArea.getY(), true));
    g.fillPath(glass, place);

    if (glow > 0.0f)
    {
        juce::Path placedFlame(flame);
        placedFlame.applyTransform(place);
        drawBlurredPath(g, placedFlame, juce::Colour(0xFFFFB347).withAlpha(0.9f * glow * opacity),
                        height * 0.04f);
        const auto fb = placedFlame.getBounds();
        // Only the blurred flame fades with glow; this solid body is as strong at a glow of 0.1 as
        // at 1.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFFFF4D6).withMultipliedAlpha(opacity),
                                               fb.getCentreX(), fb.getBottom() - fb.getHeight() * 0.3f,
                                               juce::Colour(0xFFFF7A1E).withMultipliedAlpha(opacity),
                                               fb.getCentreX(), fb.getY(), false));
        g.fillPath(placedFlame);
    }

    const auto metalArea = metal.getBounds().transformedBy(place);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFC9BBA8).withMultipliedAlpha(opacity),
                                           metalArea.getX(), metalArea.getY(),
                                           juce::Colour(0xFF4A423B).withMultipliedAlpha(opacity),
                                           metalArea.getRight(), metalArea.getBottom(), false));
    g.fillPath(metal, place);
    g.setColour(juce::Colours::black.withAlpha(0.6f * opacity));
    g.strokePath(metal, juce::PathStrokeType(0.012f), place);
}

} // namespace assets
