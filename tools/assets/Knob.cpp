// The big orange knob: a black knurled skirt under a machined orange cap, a cream pointer, and a
// lit value arc in the panel's groove. Light comes from the upper left and stays put while the
// knob turns, so the shading layers are drawn once and only the skirt ridges, pointer and arc move.

#include "Artwork.h"
#include "Layout.h"

namespace assets
{
namespace
{

constexpr int frameSize = 128;
constexpr float cx = frameSize * 0.5f;
constexpr float cy = frameSize * 0.5f;
constexpr float skirtRadius = layout::knobSkirtRadius * frameSize; // 48
constexpr float capRadius = 37.0f;
constexpr float arcRadius = layout::knobArcRadius * frameSize; // 57

juce::Point<float> polar(float radius, float angle)
{
    return {cx + radius * std::sin(angle), cy - radius * std::cos(angle)};
}

juce::Rectangle<float> disc(float radius, float dy = 0.0f)
{
    return juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre({cx, cy + dy});
}

// How much a surface facing `angle` catches the light from the upper left, 0..1.
float lightFacing(float angle)
{
    const float towardsLight = -juce::MathConstants<float>::pi * 0.25f;
    return 0.5f + 0.5f * std::cos(angle - towardsLight);
}

// Everything below the rotating parts: shadow, skirt body, the cap's shadow on the skirt.
juce::Image renderBase()
{
    auto image = makeArtCanvas(frameSize, frameSize);
    juce::Graphics g(image);
    useDesignUnits(g);

    juce::Path shadow;
    shadow.addEllipse(disc(skirtRadius + 2.0f));
    drawBlurredPath(g, shadow, juce::Colours::black.withAlpha(0.45f), 6.0f, {0.0f, 5.0f});
    drawBlurredPath(g, shadow, juce::Colours::black.withAlpha(0.8f), 2.5f, {0.0f, 2.5f});

    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF2E2A27), cx - 20.0f, cy - 40.0f,
                                           juce::Colour(0xFF0B0A0A), cx + 20.0f, cy + 46.0f, false));
    g.fillEllipse(disc(skirtRadius));
    return image;
}

// The cap, lit from the upper left, with fine concentric machining rings.
juce::Image renderCap()
{
    auto image = makeArtCanvas(frameSize, frameSize);
    juce::Graphics g(image);
    useDesignUnits(g);

    juce::Path cap;
    cap.addEllipse(disc(capRadius));
    drawBlurredPath(g, cap, juce::Colours::black.withAlpha(0.85f), 1.8f, {0.0f, 1.8f});

    juce::ColourGradient body(juce::Colour(0xFFFFB067), cx - 13.0f, cy - 16.0f, juce::Colour(0xFF7A300C),
                              cx + 26.0f, cy + 34.0f, true);
    body.addColour(0.35, juce::Colour(0xFFE67A2E));
    body.addColour(0.72, juce::Colour(0xFFB8521A));
    g.setGradientFill(body);
    g.fillPath(cap);

    {
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(cap);

        // Machining rings: rotation-invariant, so they belong to the static layer.
        juce::Random rng(0x4B4E4F42);
        for (float r = 1.5f; r < capRadius; r += 0.9f)
        {
            const bool light = rng.nextBool();
            g.setColour((light ? juce::Colours::white : juce::Colours::black)
                            .withAlpha(0.008f + rng.nextFloat() * (light ? 0.025f : 0.03f)));
            g.drawEllipse(disc(r), 0.7f);
        }

        // Anisotropic sheen of a turned surface: two opposed bright wedges along the light axis.
        juce::Path sheen;
        for (const float a :
             {-juce::MathConstants<float>::pi * 0.25f, juce::MathConstants<float>::pi * 0.75f})
        {
            sheen.startNewSubPath(cx, cy);
            sheen.lineTo(polar(capRadius + 4.0f, a - 0.32f));
            sheen.lineTo(polar(capRadius + 4.0f, a + 0.32f));
            sheen.closeSubPath();
        }
        drawBlurredPath(g, sheen, juce::Colour(0xFFFFE2C2).withAlpha(0.32f), 3.0f);

        // Soft highlight spot.
        juce::Path spot;
        spot.addEllipse(juce::Rectangle<float>(26.0f, 16.0f).withCentre({cx - 11.0f, cy - 17.0f}));
        drawBlurredPath(g, spot, juce::Colours::white.withAlpha(0.35f), 4.0f);
    }

    // Bevelled edge: bright on the lit side, dark on the far side.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xC0FFD9B0), cx - 20.0f, cy - 30.0f,
                                           juce::Colour(0xC0401403), cx + 20.0f, cy + 30.0f, false));
    g.drawEllipse(disc(capRadius - 0.7f), 1.4f);
    g.setColour(juce::Colour(0xFF2A1206));
    g.drawEllipse(disc(capRadius + 0.3f), 0.8f);
    return image;
}

void drawKnurling(juce::Graphics& g, float rotation)
{
    constexpr int ridges = 64;
    for (int i = 0; i < ridges; ++i)
    {
        const float a = rotation + juce::MathConstants<float>::twoPi * (float)i / (float)ridges;
        const float lit = lightFacing(a);
        g.setColour(juce::Colour(0xFF000000).withAlpha(0.55f));
        g.drawLine({polar(capRadius + 1.0f, a + 0.035f), polar(skirtRadius - 0.6f, a + 0.035f)}, 1.5f);
        g.setColour(juce::Colour(0xFFB9AFA6).withAlpha(0.10f + 0.38f * lit * lit));
        g.drawLine({polar(capRadius + 1.0f, a), polar(skirtRadius - 0.8f, a)}, 1.0f);
    }
}

// The skirt's rim catches the light on the upper left.
void drawSkirtRim(juce::Graphics& g)
{
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.42f), cx - 24.0f, cy - 38.0f,
                                           juce::Colours::white.withAlpha(0.0f), cx + 10.0f, cy + 20.0f,
                                           false));
    g.drawEllipse(disc(skirtRadius - 0.6f), 1.2f);
    g.setColour(juce::Colours::black.withAlpha(0.9f));
    g.drawEllipse(disc(skirtRadius + 0.2f), 0.7f);
}

void drawPointer(juce::Graphics& g, float angle)
{
    const auto inner = polar(13.0f, angle), outer = polar(capRadius - 3.5f, angle);
    g.setColour(juce::Colour(0xA0361204));
    g.drawLine({inner.translated(0.0f, 0.8f), outer.translated(0.0f, 0.8f)}, 5.2f);
    g.setColour(juce::Colour(0xFFFFF3E3));
    g.drawLine({inner, outer}, 3.4f);

    // A short index line on the skirt, readable when the cap is seen edge-on at small sizes.
    g.setColour(juce::Colour(0xFFEFE3D2));
    g.drawLine({polar(capRadius + 3.0f, angle), polar(skirtRadius - 2.0f, angle)}, 2.2f);
}

void drawValueArc(juce::Graphics& g, float position)
{
    if (position <= 0.0f)
        return;
    const float end = layout::knobStartAngle + position * layout::knobSweep;
    juce::Path arc;
    arc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, layout::knobStartAngle, end, true);
    juce::Path stroke;
    juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(stroke, arc);

    drawBlurredPath(g, stroke, palette::lime.withAlpha(0.75f), 2.6f);
    g.setColour(palette::lime);
    g.fillPath(stroke);
    // Hot core along the arc, and a brighter head where it ends.
    g.setColour(juce::Colour(0xFFE4F7C8).withAlpha(0.55f));
    g.strokePath(arc,
                 juce::PathStrokeType(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const auto head = polar(arcRadius, end);
    g.setColour(juce::Colour(0xFFF2FFE0));
    g.fillEllipse(juce::Rectangle<float>(3.2f, 3.2f).withCentre(head));
}

} // namespace

juce::Image renderKnobFrame(float position)
{
    static const auto base = renderBase();
    static const auto cap = renderCap();

    const float angle = layout::knobStartAngle + position * layout::knobSweep;
    auto frame = makeArtCanvas(frameSize, frameSize);
    juce::Graphics g(frame);
    useDesignUnits(g);
    drawValueArc(g, position);
    drawArtLayer(g, base);
    drawKnurling(g, angle);
    drawSkirtRim(g);
    drawArtLayer(g, cap);
    drawPointer(g, angle);
    return frame;
}

juce::Image renderKnobStrip(int frames)
{
    auto strip = makeArtCanvas(frameSize, frameSize * frames);
    juce::Graphics g(strip);
    useDesignUnits(g);
    for (int k = 0; k < frames; ++k)
        drawArtLayer(g, renderKnobFrame((float)k / (float)(frames - 1)), 0.0f, (float)(k * frameSize));
    return strip;
}

} // namespace assets
