// The stomp switch seen from above: a washer, a chamfered hex nut and a domed chrome plunger.
// Frame 0 is the plunger up (off); frame 1 is pressed down (on): lower, smaller, in shadow.

#include "Artwork.h"

namespace assets
{
namespace
{

// Frame size in design units. The washer, 62 across, leaves 2 units at each side and 4.5 above and
// below; the extra height takes its shadow, which is shifted 2 units down.
constexpr int frameWidth = 66;
constexpr int frameHeight = 71;

// Alternating light and dark stops along the diagonal of `area` imitate reflections in polished
// metal. `brightness` scales all the stops alike, so the washer (0.55) looks duller than the nut
// (0.82).
juce::ColourGradient chrome(juce::Rectangle<float> area, float brightness)
{
    auto c = [brightness](juce::uint32 argb)
    { return juce::Colour(argb).withMultipliedBrightness(brightness); };
    juce::ColourGradient grad(c(0xFFF4F2EF), area.getX(), area.getY(), c(0xFF3A3734), area.getRight(),
                              area.getBottom(), false);
    grad.addColour(0.30, c(0xFFB9B5B0));
    grad.addColour(0.46, c(0xFF5E5A56));
    grad.addColour(0.58, c(0xFFCFCBC5));
    grad.addColour(0.80, c(0xFF77726D));
    return grad;
}

// Corners run clockwise, the first one straight up when rotation is 0; y subtracts the cosine
// because it grows downwards. The nut's rotation of 30 degrees puts flats at top and bottom.
juce::Path hexagon(juce::Point<float> centre, float cornerRadius, float rotation)
{
    juce::Path p;
    for (int i = 0; i < 6; ++i)
    {
        const float a = rotation + juce::MathConstants<float>::twoPi * (float)i / 6.0f;
        const juce::Point<float> v{centre.x + cornerRadius * std::sin(a),
                                   centre.y - cornerRadius * std::cos(a)};
        if (i == 0)
            p.startNewSubPath(v);
        else
            p.lineTo(v);
    }
    p.closeSubPath();
    return p;
}

// Paints from the washer up to the plunger. Only the plunger depends on `pressed`, so everything
// around it stays still between the two frames.
void drawSwitch(juce::Graphics& g, bool pressed)
{
    const juce::Point<float> c{frameWidth * 0.5f, frameHeight * 0.5f};
    auto disc = [&](float r, float dy = 0.0f)
    { return juce::Rectangle<float>(r * 2.0f, r * 2.0f).withCentre(c.translated(0.0f, dy)); };

    // Washer.
    juce::Path washer;
    washer.addEllipse(disc(31.0f));
    drawBlurredPath(g, washer, juce::Colours::black.withAlpha(0.85f), 2.0f, {0.0f, 2.0f});
    g.setGradientFill(chrome(disc(31.0f), 0.55f));
    g.fillPath(washer);
    g.setColour(juce::Colours::black.withAlpha(0.7f));
    g.drawEllipse(disc(30.6f), 0.8f);

    // Hex nut with a shaded face per flank and a turned chamfer on top.
    const auto nut = hexagon(c, 28.0f, juce::MathConstants<float>::pi / 6.0f);
    drawBlurredPath(g, nut, juce::Colours::black.withAlpha(0.8f), 1.6f, {0.0f, 1.6f});
    g.setGradientFill(chrome(nut.getBounds(), 0.82f));
    g.fillPath(nut);
    for (int i = 0; i < 6; ++i)
    {
        // Starts at the nut's own rotation so that the flanks meet its corners.
        const float a0 =
            juce::MathConstants<float>::pi / 6.0f + juce::MathConstants<float>::twoPi * (float)i / 6.0f;
        const float a1 = a0 + juce::MathConstants<float>::twoPi / 6.0f;
        const float mid = (a0 + a1) * 0.5f;
        // Peaks for a flank facing the upper left. The flank centred on 300 degrees gets 0.98 and
        // a white tint of alpha 0.24; the one on 120 degrees gets 0.02 and a black tint of about
        // 0.43.
        const float lit = 0.5f + 0.5f * std::cos(mid + juce::MathConstants<float>::pi * 0.25f);
        juce::Path flank;
        flank.startNewSubPath(c.x + 28.0f * std::sin(a0), c.y - 28.0f * std::cos(a0));
        flank.lineTo(c.x + 28.0f * std::sin(a1), c.y - 28.0f * std::cos(a1));
        flank.lineTo(c.x + 23.0f * std::sin(a1), c.y - 23.0f * std::cos(a1));
        flank.lineTo(c.x + 23.0f * std::sin(a0), c.y - 23.0f * std::cos(a0));
        flank.closeSubPath();
        g.setColour(lit > 0.5f ? juce::Colours::white.withAlpha((lit - 0.5f) * 0.5f)
                               : juce::Colours::black.withAlpha((0.5f - lit) * 0.9f));
        g.fillPath(flank);
    }
    g.setColour(juce::Colours::black.withAlpha(0.6f));
    g.strokePath(nut, juce::PathStrokeType(0.8f));
    // Radius 23.5 just fits inside the nut's flats, which lie 24.2 from the centre, and hides the
    // inner edges of the flanks.
    g.setGradientFill(chrome(disc(23.5f), 0.95f));
    g.fillEllipse(disc(23.5f));
    g.setColour(juce::Colours::black.withAlpha(0.45f));
    g.drawEllipse(disc(23.5f), 0.8f);

    // Threaded bushing ring around the plunger.
    g.setColour(juce::Colour(0xFF1A1918));
    g.fillEllipse(disc(20.5f));

    // Plunger: a domed chrome cap. Pressed, it sinks, shrinks a little and loses its highlight.
    const float r = pressed ? 17.0f : 18.5f;
    // The bushing's radius is 20.5, so the raised cap leaves a dark gap of 1.5 above and 2.5
    // below; pressed, the gap is 5 above and 2 below, which reads as sinking.
    const float dy = pressed ? 1.5f : -0.5f;
    juce::Path cap;
    cap.addEllipse(disc(r, dy));
    drawBlurredPath(g, cap, juce::Colours::black.withAlpha(pressed ? 0.6f : 0.9f), pressed ? 1.0f : 2.2f,
                    {0.0f, pressed ? 0.8f : 2.5f});

    // The highlight sits up and left of the cap's centre. All points derive from `r` and `dy`, so
    // the shading follows the cap when it moves and shrinks.
    juce::ColourGradient dome(juce::Colour(0xFFFFFFFF).withMultipliedBrightness(pressed ? 0.72f : 1.0f),
                              c.x - r * 0.35f, c.y + dy - r * 0.45f, juce::Colour(0xFF2E2C2A), c.x + r * 0.5f,
                              c.y + dy + r * 1.05f, true);
    dome.addColour(0.25, juce::Colour(0xFFD9D6D2).withMultipliedBrightness(pressed ? 0.7f : 1.0f));
    dome.addColour(0.62, juce::Colour(0xFF75716C).withMultipliedBrightness(pressed ? 0.75f : 1.0f));
    dome.addColour(0.85, juce::Colour(0xFFA9A5A0).withMultipliedBrightness(pressed ? 0.7f : 1.0f));
    g.setGradientFill(dome);
    g.fillPath(cap);

    // Reflection of the room along the lower rim.
    g.setColour(juce::Colours::white.withAlpha(pressed ? 0.12f : 0.25f));
    juce::Path rim;
    // From 108 to 252 degrees clockwise from the top, which passes through the bottom of the cap.
    rim.addCentredArc(c.x, c.y + dy, r - 2.2f, r - 2.2f, 0.0f, juce::MathConstants<float>::pi * 0.6f,
                      juce::MathConstants<float>::pi * 1.4f, true);
    g.strokePath(rim,
                 juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(juce::Colours::black.withAlpha(0.75f));
    g.drawEllipse(disc(r, dy), 0.9f);

    if (pressed)
    {
        // The cap sits in the bushing's shadow.
        drawInnerShadow(g, cap, juce::Colours::black.withAlpha(0.55f), 2.5f, {0.0f, 2.0f});
    }
}

} // namespace

// Returns both frames side by side, up on the left and pressed on the right.
juce::Image renderFootswitch()
{
    auto image = makeArtCanvas(frameWidth * 2, frameHeight);
    for (int frame = 0; frame < 2; ++frame)
    {
        // Each frame gets its own canvas, so blurred shadows are cut off at its edge and cannot
        // spill into the neighbour.
        auto part = makeArtCanvas(frameWidth, frameHeight);
        {
            // The inner scope ends drawing on `part` before it is read as a source image.
            juce::Graphics g(part);
            useDesignUnits(g);
            drawSwitch(g, frame == 1);
        }
        juce::Graphics g(image);
        useDesignUnits(g);
        // The offset is in design units: frame 1 starts at 66, which is pixel 132 at art scale.
        drawArtLayer(g, part, (float)(frame * frameWidth));
    }
    return image;
}

} // namespace assets
