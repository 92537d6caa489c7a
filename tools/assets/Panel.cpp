// The main panel: a dark warm powder-coated plate with the header, the tone section, the main
// knob row, the meter columns and the two pedal enclosures with the lamp console between them.
// Everything is drawn in the 1000 x 800 design space; other sizes scale the same drawing.

#include "Artwork.h"
#include "Emblem.h"
#include "Layout.h"

#include <vector>

namespace assets
{
namespace
{

using R = juce::Rectangle<float>;
using P = juce::Point<float>;

// Converts a level in dB to the editor meter's height fraction (lower half 48 dB, upper 12 dB).
float meterFraction(float db)
{
    // From -60 dB to -12 dB the level fills the lower half: -36 dB gives 0.5 * 24 / 48 = 0.25, and
    // levels below -60 dB clamp to 0. At -12 dB both branches give 0.5, so the scale has no jump.
    if (db <= -12.0f)
        return 0.5f * juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 48.0f);
    // The upper half spreads 12 dB over the same height: -6 dB gives 0.5 + 0.5 * 6 / 12 = 0.75,
    // and levels above 0 dB clamp to 1.
    return 0.5f + 0.5f * juce::jlimit(0.0f, 1.0f, (db + 12.0f) / 12.0f);
}

juce::Path roundedBox(R area, float corner)
{
    juce::Path p;
    p.addRoundedRectangle(area, corner);
    return p;
}

juce::Path circle(P centre, float radius)
{
    juce::Path p;
    p.addEllipse(R(radius * 2.0f, radius * 2.0f).withCentre(centre));
    return p;
}

// Paints one panel into one image, back to front, through a single Graphics that works in design
// units. The random generator is shared state: base() draws from it for the blotches and each
// pedal() for its enamel relief. Adding or removing a random draw, or reordering these calls,
// changes the texture of what is painted afterwards.
class PanelPainter
{
  public:
    // The fonts are held by reference, so they must outlive the painter.
    PanelPainter(juce::Image& target, const Fonts& f) : image(target), g(target), fonts(f)
    {
        // Maps design units to pixels, with a separate factor for each axis. An 800 x 634 image
        // gets 0.8 across and 0.7925 down, so the drawing is squeezed very slightly to fill it
        // exactly. Dividing as float keeps these fractions.
        g.addTransform(juce::AffineTransform::scale((float)image.getWidth() / layout::designWidth,
                                                    (float)image.getHeight() / layout::designHeight));
    }

    // The order is the stacking order. base() fills the whole area, so anything painted before it
    // would be covered. Pedal A comes before pedal B, which also fixes which part of the random
    // sequence each enamel gets.
    void paint()
    {
        base();
        header();
        toneSection();
        meterColumn(true);
        meterColumn(false);
        mainKnobRow();
        infoPlace();
        pedal(layout::pedalA, juce::Colour(0xFF682A10), "A", layout::mixAKnob, layout::profileNameA,
              layout::prevA, layout::nextA, layout::footswitchA);
        pedal(layout::pedalB, juce::Colour(0xFF411B46), "B", layout::mixBKnob, layout::profileNameB,
              layout::prevB, layout::nextB, layout::footswitchB);
        console();
        presetWindow();
        corners();
    }

  private:
    // The same surface that g draws on, kept for work that addresses pixels directly and for the
    // size behind the scale factor.
    juce::Image& image;
    juce::Graphics g;
    const Fonts& fonts;
    // The fixed seed makes each new painter start the same random sequence, so rendering again at
    // the same size repeats the texture instead of producing a new one.
    juce::Random rng{0x47524954};

    // The full drawing area in design units. It is not the pixel size of the image; g's transform
    // makes the conversion.
    const R design{0.0f, 0.0f, (float)layout::designWidth, (float)layout::designHeight};

    // ---- plate -------------------------------------------------------------------------------

    void base()
    {
        g.setGradientFill(juce::ColourGradient(palette::panelTop, 0.0f, 0.0f, palette::panelBottom, 0.0f,
                                               design.getBottom(), false));
        g.fillRect(design);

        // Cast-metal mottling: soft low-frequency blotches, lighter and darker.
        auto blotches = makeCanvas(100, 80);
        {
            // The canvas is a tenth of the design size, so one of its pixels covers 10 x 10 units
            // and a blotch radius of 1 to 5 pixels becomes 10 to 50 units on the plate. The inner
            // scope ends this Graphics before the blur works on the canvas.
            juce::Graphics bg(blotches);
            for (int i = 0; i < 260; ++i)
            {
                const bool light = rng.nextBool();
                // Opacity stays between 0.02 and 0.06, so single blotches barely show and the
                // mottling comes from many of them overlapping.
                bg.setColour((light ? juce::Colour(0xFFFFE8D0) : juce::Colours::black)
                                 .withAlpha(0.02f + 0.04f * rng.nextFloat()));
                const float r = 1.0f + rng.nextFloat() * 4.0f;
                // The braces around the centre matter: a braced list is evaluated left to right,
                // so x takes its random number before y. As plain function arguments the order
                // would be up to the compiler, and the blotches could land elsewhere.
                bg.fillEllipse(
                    R(r * 2.0f, r * 1.6f).withCentre({rng.nextFloat() * 100.0f, rng.nextFloat() * 80.0f}));
            }
        }
        gaussianBlur(blotches, 1.6f);
        // Stretching the small blurred canvas over the plate enlarges the blur too: 1.6 canvas
        // pixels become about 16 design units.
        g.drawImage(blotches, design, juce::RectanglePlacement::stretchToFit);

        // Works on the image itself, so the area is given in pixels and g's scaling plays no part.
        // It comes before the vignette and the light, which therefore tint the grain along with
        // the plate.
        addGrain(image, image.getBounds(), 0.045f, rng);

        // Vignette and a faint light from above.
        juce::ColourGradient vignette(juce::Colours::transparentBlack, 500.0f, 330.0f,
                                      juce::Colours::black.withAlpha(0.55f), 0.0f, 820.0f, true);
        // The gradient's radius is the distance from (500, 330) to (0, 820), about 700 units. This
        // stop keeps the inner 55 percent, about 385 units, clear. Because the centre lies above
        // the middle of the plate, the lower corners come out darker than the upper ones.
        vignette.addColour(0.55, juce::Colours::transparentBlack);
        g.setGradientFill(vignette);
        g.fillRect(design);
        // The centre lies 60 units above the plate and the radius is 360, so the light fades out
        // at y = 300. Both ends have the same RGB and differ in alpha alone, which keeps the fade
        // from shifting in hue.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0x14FFE2C0), 500.0f, -60.0f,
                                               juce::Colour(0x00FFE2C0), 500.0f, 300.0f, true));
        g.fillRect(design);

        // Plate edge: bright top lip, dark bottom.
        g.setColour(juce::Colours::white.withAlpha(0.10f));
        g.drawLine(0.0f, 0.5f, design.getRight(), 0.5f, 1.0f);
        g.setColour(juce::Colours::black.withAlpha(0.8f));
        g.drawRect(design, 1.0f);
    }

    void corners()
    {
        for (const auto c : {P{11.0f, 11.0f}, P{989.0f, 11.0f}, P{11.0f, 789.0f}, P{989.0f, 789.0f}})
            drawScrew(g, c, 5.0f, 0.6f + c.x * 0.01f);
    }

    // A recess: dark fill with inner shadow and a catch-light on its lower lip.
    void recess(const juce::Path& shape, juce::Colour fill = palette::recess, float depth = 1.0f)
    {
        // The fill comes first because the inner shadow has to lie on top of it. The depth value
        // scales the shadow's opacity, blur and offset together: 0.7 gives 0.63, 2.1 and 1.75. It
        // leaves the fill colour and the lower lip unchanged.
        g.setColour(fill);
        g.fillPath(shape);
        drawInnerShadow(g, shape, juce::Colours::black.withAlpha(0.9f * depth), 3.0f * depth,
                        {0.0f, 2.5f * depth});
        const auto b = shape.getBounds();
        // The gradient starts at the shape's mid-height and is transparent above it, so the stroke
        // brightens only along the lower half of the outline.
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.0f), 0.0f, b.getCentreY(),
                                               juce::Colours::white.withAlpha(0.16f), 0.0f, b.getBottom(),
                                               false));
        g.strokePath(shape, juce::PathStrokeType(1.0f), juce::AffineTransform::translation(0.0f, 0.6f));
    }

    // ---- header ------------------------------------------------------------------------------

    void header()
    {
        // Logotype: heavy italic letters in the knob orange, set on a soft shadow.
        juce::GlyphArrangement glyphs;
        auto logoFont = fonts.displayFont(58.0f);
        logoFont.setExtraKerningFactor(0.02f);
        glyphs.addLineOfText(logoFont, "GRITLANTERN", 36.0f, 92.0f);
        juce::Path logo;
        glyphs.createPath(logo);
        // Fit the word into the space left of the tone section.
        const auto raw = logo.getBounds();
        // The scale comes from the outline's real bounds, not from the font size. A word 348 units
        // wide would get 290 / 348 = 0.83. The text must yield a visible outline, since a width of
        // zero would be divided by here.
        const float fit = 290.0f / raw.getWidth();
        // The steps apply in this order: move the lower left corner to the origin, scale, then
        // move it to (38, 92). Scaling anywhere but at the origin would shift the word as well.
        // The result spans x = 38 to 328, which ends before the tone plate at 344.
        logo.applyTransform(juce::AffineTransform::translation(-raw.getX(), -raw.getBottom())
                                .scaled(fit)
                                .translated(38.0f, 92.0f));
        drawBlurredPath(g, logo, juce::Colours::black.withAlpha(0.9f), 3.0f, {1.5f, 3.5f});
        drawBlurredPath(g, logo, palette::orange.withAlpha(0.25f), 9.0f);
        // Measured again after the transform, so that the colour gradient runs over the letters at
        // their final size and place.
        const auto lb = logo.getBounds();
        juce::ColourGradient fill(juce::Colour(0xFFFFC27A), 0.0f, lb.getY(), juce::Colour(0xFFB8501A), 0.0f,
                                  lb.getBottom(), false);
        fill.addColour(0.45, juce::Colour(0xFFF08A36));
        g.setGradientFill(fill);
        g.fillPath(logo);
        g.setColour(juce::Colour(0xFF3A1606).withAlpha(0.8f));
        g.strokePath(logo, juce::PathStrokeType(0.8f));

        drawEngravedText(g, "TWIN NEURAL DRIVE", fonts.labelFont(11.0f), 0.42f,
                         R(40.0f, 102.0f, 330.0f, 16.0f), juce::Justification::centredLeft,
                         palette::printDim.brighter(0.3f));
        g.setColour(palette::orange.withAlpha(0.7f));
        g.fillRect(R(40.0f, 124.0f, 44.0f, 2.0f));
        g.setColour(palette::printDim.withAlpha(0.35f));
        // The thin line is centred on the height of the 2 unit bar before it and ends at x = 328,
        // level with the right edge of the fitted logotype.
        g.fillRect(R(88.0f, 124.5f, 240.0f, 1.0f));

        // Maker's mark, top right.
        drawLantern(g, {834.0f, 82.0f}, 58.0f, 0.9f, 1.0f);
        juce::GlyphArrangement maker;
        // This word is not fitted to a width as the logotype is, so its length follows the font
        // and the size given here.
        maker.addLineOfText(fonts.displayFont(30.0f), "Quillfen", 860.0f, 84.0f);
        juce::Path makerPath;
        maker.createPath(makerPath);
        drawBlurredPath(g, makerPath, juce::Colours::black.withAlpha(0.85f), 1.6f, {0.8f, 2.0f});
        g.setColour(palette::print);
        g.fillPath(makerPath);
        drawEngravedText(g, "SOUND", fonts.labelFont(11.0f), 0.9f, R(862.0f, 90.0f, 140.0f, 16.0f),
                         juce::Justification::centredLeft, palette::printDim);
    }

    // ---- tone section ------------------------------------------------------------------------

    void toneSection()
    {
        // The plate has fixed coordinates while the knobs come from the layout. If the tone knobs
        // move there, this rectangle has to be changed to match.
        const R plate{344.0f, 38.0f, 306.0f, 110.0f};
        const auto shape = roundedBox(plate, 12.0f);
        recess(shape, juce::Colour(0xFF141210), 0.8f);
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        g.strokePath(shape, juce::PathStrokeType(1.0f));

        const std::pair<const R*, const char*> knobs[] = {
            {&layout::toneKnob, "TONE"}, {&layout::midKnob, "MID"}, {&layout::shapeKnob, "SHAPE"}};
        for (const auto& [area, name] : knobs)
        {
            const auto c = area->getCentre();
            // The marks start at radius 28.5, outside the well of radius 25.8 drawn next, so the
            // well's fill does not cover them.
            ticks(c, 28.5f, 31.5f, 33.0f, 0.8f);
            recess(circle(c, 25.8f), juce::Colour(0xFF0A0908), 0.7f);
            drawEngravedText(g, name, fonts.labelFont(10.0f), 0.25f,
                             R(120.0f, 14.0f).withCentre({c.x, area->getBottom() + 12.0f}),
                             juce::Justification::centred, palette::print);
        }
    }

    // Scale marks around a knob: 11 steps over the 270 degree sweep, the ends and middle longer.
    void ticks(P c, float inner, float outer, float outerMajor, float width)
    {
        for (int i = 0; i <= 10; ++i)
        {
            // Eleven marks make ten steps of 27 degrees. Start and sweep come from the layout, as
            // they do for the groove in knobWell(), so marks and groove end at the same angles.
            const float a = layout::knobStartAngle + layout::knobSweep * (float)i / 10.0f;
            const bool major = i == 0 || i == 5 || i == 10;
            const float r1 = major ? outerMajor : outer;
            // Angle 0 points straight up and angles grow clockwise. As y grows downward, the
            // direction is (sin, -cos): a quarter turn gives (1, 0), to the right.
            const P d{std::sin(a), -std::cos(a)};
            g.setColour(juce::Colours::black.withAlpha(0.7f));
            // The dark copy sits 0.8 units lower and is drawn first, so the light mark lies over
            // it and seems cut into the plate.
            g.drawLine({c + d * inner + P{0.0f, 0.8f}, c + d * r1 + P{0.0f, 0.8f}},
                       width * (major ? 1.6f : 1.2f));
            g.setColour(palette::printDim.withAlpha(major ? 0.95f : 0.7f));
            g.drawLine({c + d * inner, c + d * r1}, width * (major ? 1.6f : 1.2f));
        }
    }

    // ---- big knob wells ----------------------------------------------------------------------

    void knobWell(const R& knob)
    {
        const auto c = knob.getCentre();
        // All radii below are meant for a knob 128 units wide, and this factor fits them to the
        // actual one. A knob 96 units wide gives 0.75, which puts the groove at radius 42.75
        // instead of 57.
        const float s = knob.getWidth() / 128.0f;
        ticks(c, 61.5f * s, 65.5f * s, 68.5f * s, 1.0f);

        // The lit arc of the knob frame runs in this groove.
        juce::Path groove;
        groove.addCentredArc(c.x, c.y, 57.0f * s, 57.0f * s, 0.0f, layout::knobStartAngle,
                             layout::knobStartAngle + layout::knobSweep, true);
        juce::Path grooveShape;
        // recess() fills its shape, so the open arc is first turned into the outline of a band 6
        // units wide with round ends. At full size the band covers radius 54 to 60, which leaves
        // it clear of the marks at 61.5 and the well at 51.5.
        juce::PathStrokeType(6.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(grooveShape, groove);
        recess(grooveShape, juce::Colour(0xFF080807), 0.6f);
        g.setColour(palette::limeDark.withAlpha(0.22f));
        g.strokePath(groove, juce::PathStrokeType(2.0f * s, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));

        recess(circle(c, 51.5f * s), juce::Colour(0xFF0B0A09), 1.0f);
    }

    // The text is centred on the given point. The box grows with the letter height, which leaves 3
    // units of room above and below.
    void label(const juce::String& text, P centre, float height = 12.5f)
    {
        drawEngravedText(g, text, fonts.labelFont(height), 0.22f, R(160.0f, height + 6.0f).withCentre(centre),
                         juce::Justification::centred, palette::print);
    }

    void mainKnobRow()
    {
        const std::pair<const R*, const char*> knobs[] = {{&layout::inputKnob, "INPUT"},
                                                          {&layout::gateKnob, "GATE"},
                                                          {&layout::tightKnob, "TIGHT"},
                                                          {&layout::outputKnob, "OUTPUT"}};
        for (const auto& [area, name] : knobs)
        {
            knobWell(*area);
            label(name, {area->getCentreX(), area->getBottom() + 15.0f});
        }

        // A hairline that ties the pairs together under the labels.
        for (const auto& [a, b] : {std::pair{&layout::inputKnob, &layout::gateKnob},
                                   std::pair{&layout::tightKnob, &layout::outputKnob}})
        {
            // The height is taken from the left knob of the pair, so both knobs need the same
            // bottom edge. The line lies 17 units below the label centres, clear of the label
            // boxes, which reach about 9 units down.
            const float y = a->getBottom() + 32.0f;
            // Assumes that the first knob of each pair lies to the left of the second; otherwise
            // the width x1 - x0 would shrink or turn negative.
            const float x0 = a->getCentreX() - 40.0f, x1 = b->getCentreX() + 40.0f;
            g.setColour(juce::Colours::black.withAlpha(0.6f));
            g.fillRect(R(x0, y + 1.0f, x1 - x0, 1.0f));
            g.setColour(palette::printDim.withAlpha(0.28f));
            g.fillRect(R(x0, y, x1 - x0, 1.0f));
        }
    }

    void infoPlace() { recess(circle(layout::infoButton.getCentre(), 17.5f), palette::recess, 0.7f); }

    // ---- presets -----------------------------------------------------------------------------

    // A recessed smoked-glass strip with its printed caption and the chevron that says it opens a
    // list. Draws nothing random, so the plate's grain elsewhere stays as it was.
    void presetWindow()
    {
        const R& area = layout::presetBar;
        // The recess extends 3 units past the glass on each side, so a dark rim stays visible once
        // the glass is filled in.
        recess(roundedBox(area.expanded(3.0f), 9.0f), juce::Colour(0xFF0A0908), 1.0f);
        const auto glass = roundedBox(area, 7.0f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF1A1512), 0.0f, area.getY(),
                                               juce::Colour(0xFF0B0908), 0.0f, area.getBottom(), false));
        g.fillPath(glass);
        drawInnerShadow(g, glass, juce::Colours::black.withAlpha(0.9f), 3.0f, {0.0f, 2.0f});
        {
            // A faint lime bloom along the bottom, like the lamps' glow in the glass.
            juce::Graphics::ScopedSaveState save(g);
            // The clip keeps the bloom inside the rounded glass. The saved state restores it at
            // the end of the block; if it stayed, the plate's corner screws, painted later through
            // the same Graphics, would be cut away.
            g.reduceClipRegion(glass);
            // The gradient is radial, centred on the bottom edge, with the bar's height as its
            // radius. On a wide bar the glow therefore stays near the middle and does not reach
            // the ends.
            g.setGradientFill(juce::ColourGradient(palette::lime.withAlpha(0.08f), area.getCentreX(),
                                                   area.getBottom(), palette::lime.withAlpha(0.0f),
                                                   area.getCentreX(), area.getY(), true));
            g.fillPath(glass);
        }
        g.setColour(juce::Colours::black);
        g.strokePath(glass, juce::PathStrokeType(1.0f));

        drawEngravedText(g, "PRESET", fonts.labelFont(8.5f), 0.25f,
                         R(area.getX() + 10.0f, area.getY(), 56.0f, area.getHeight()),
                         juce::Justification::centredLeft, palette::printDim);
        g.setColour(juce::Colour(0xFF3A332D));
        // A divider 6 units left of the preset name, inset 7 units at top and bottom. The bar must
        // be taller than 14 units for it to have any height.
        g.fillRect(R(layout::presetName.getX() - 6.0f, area.getY() + 7.0f, 1.0f, area.getHeight() - 14.0f));

        const float cx = area.getRight() - 14.0f;
        const float cy = area.getCentreY();
        juce::Path chevron;
        chevron.startNewSubPath(cx - 5.0f, cy - 2.5f);
        chevron.lineTo(cx, cy + 2.5f);
        chevron.lineTo(cx + 5.0f, cy - 2.5f);
        g.setColour(palette::lime.withAlpha(0.9f));
        g.strokePath(chevron,
                     juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // ---- meters ------------------------------------------------------------------------------

    void meterColumn(bool input)
    {
        // One routine serves both columns. The flag picks the rectangles and later mirrors the
        // scale, which lies to the left of the input meters and to the right of the output meters.
        const R& left = input ? layout::meterInL : layout::meterOutL;
        const R& right = input ? layout::meterInR : layout::meterOutR;
        const R& readout = input ? layout::readoutIn : layout::readoutOut;

        // The slot covers both channels plus a margin, so it is taller than the meters. The scale
        // below must therefore measure from the meter rectangle and not from the slot.
        const R slot = left.getUnion(right).expanded(7.0f, 10.0f);
        recess(roundedBox(slot, 7.0f), juce::Colour(0xFF0A0908), 1.0f);
        recess(roundedBox(readout.expanded(3.0f, 3.0f), 8.0f), juce::Colour(0xFF0A0908), 1.0f);

        drawEngravedText(g, input ? "IN" : "OUT", fonts.labelFont(10.0f), 0.3f,
                         R(80.0f, 14.0f).withCentre({slot.getCentreX(), slot.getY() - 10.0f}),
                         juce::Justification::centred, palette::print);

        // Scale on the outer side: ticks at every mark, numbers where there is room.
        struct Mark
        {
            float db;
            bool number;
        };
        // Marks are 3 dB apart above -12 dB, where each step takes an eighth of the meter's
        // height. Below that, an eighth stands for 12 dB, so -18 dB lies halfway between two
        // numbers.
        const Mark marks[] = {{0, true},    {-3, false}, {-6, true},  {-9, false}, {-12, true},
                              {-18, false}, {-24, true}, {-36, true}, {-48, true}, {-60, true}};
        const float tickX0 = input ? slot.getX() - 6.0f : slot.getRight() + 1.5f;
        for (const auto& m : marks)
        {
            // Fractions count up from the bottom while y grows downward, hence the subtraction. 0
            // dB lands on the meter's top edge, -12 dB at mid-height and -60 dB on the bottom
            // edge.
            const float y = left.getBottom() - meterFraction(m.db) * left.getHeight();
            g.setColour(palette::printDim.withAlpha(m.number ? 0.9f : 0.55f));
            // Numbered ticks are 4.5 units long and the others 3. On the input side the short ones
            // move 1.5 units right, so both kinds end 1.5 units from the slot. On the output side
            // they already start at that distance.
            g.fillRect(R(tickX0, y - 0.5f, m.number ? 4.5f : 3.0f, 1.0f)
                           .translated(input && !m.number ? 1.5f : 0.0f, 0.0f));
            if (m.number)
            {
                g.setFont(fonts.smallFont(9.5f));
                const auto text = juce::String((int)m.db);
                // Input numbers are right-aligned in a box that runs from the plate's left edge to
                // the ticks, so their last digits line up. Output numbers start just past the
                // ticks and are left-aligned.
                if (input)
                    g.drawText(text, R(0.0f, y - 6.0f, tickX0 - 1.5f, 12.0f),
                               juce::Justification::centredRight, false);
                else
                    g.drawText(text, R(tickX0 + 6.0f, y - 6.0f, 30.0f, 12.0f),
                               juce::Justification::centredLeft, false);
            }
        }
    }

    // ---- pedals ------------------------------------------------------------------------------

    void pedal(const R& area, juce::Colour paint, const juce::String& letter, const R& mix, const R& name,
               const R& prev, const R& next, const R& footswitch)
    {
        const auto body = roundedBox(area, 20.0f);
        // Two shadows are laid under the body: a wide soft one, offset by 10 units, lifts the
        // enclosure off the plate, and a tight one marks where it meets the surface. Both must
        // come before the fill, which hides their inner part.
        drawBlurredPath(g, body, juce::Colours::black.withAlpha(0.75f), 12.0f, {0.0f, 10.0f});
        drawBlurredPath(g, body, juce::Colours::black.withAlpha(0.9f), 2.5f, {0.0f, 3.0f});

        // Hammertone enamel: base colour lit from above, with a hammered relief.
        g.setGradientFill(juce::ColourGradient(paint.brighter(0.25f), area.getX(), area.getY(),
                                               paint.darker(0.6f), area.getRight(), area.getBottom(), false));
        g.fillPath(body);
        {
            juce::Graphics::ScopedSaveState save(g);
            // The relief is a rectangular image and would otherwise spill over the enclosure's
            // rounded corners.
            g.reduceClipRegion(body);
            // The relief is built at one pixel per design unit and stretched to the output, so its
            // dents keep their design size at any scale. Fractions lost in the casts are made up
            // by the stretch. Each call makes a new relief, so the two pedals do not share a
            // pattern.
            g.drawImage(hammertoneRelief((int)area.getWidth(), (int)area.getHeight()), area,
                        juce::RectanglePlacement::stretchToFit);

            // Sheen across the top face.
            juce::ColourGradient sheen(juce::Colours::white.withAlpha(0.10f), area.getX(), area.getY(),
                                       juce::Colours::white.withAlpha(0.0f),
                                       area.getX() + area.getWidth() * 0.6f,
                                       area.getY() + area.getHeight() * 0.5f, false);
            g.setGradientFill(sheen);
            g.fillPath(body);
        }

        // Rounded die-cast edge: highlight up-left, shade down-right, then the flat top inset.
        g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.35f), area.getX(),
                                               area.getY(), juce::Colours::black.withAlpha(0.5f),
                                               area.getRight(), area.getBottom(), false));
        g.strokePath(body, juce::PathStrokeType(2.0f), juce::AffineTransform());
        const auto top = roundedBox(area.reduced(7.0f), 14.0f);
        // Runs opposite to the edge gradient: dark at the upper left, light at the lower right.
        // That makes the inner face look set into the rim.
        g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.35f), area.getX(),
                                               area.getY(), juce::Colours::white.withAlpha(0.12f),
                                               area.getRight(), area.getBottom(), false));
        g.strokePath(top, juce::PathStrokeType(1.0f));
        g.setColour(juce::Colours::black.withAlpha(0.85f));
        // This line is half as wide as the edge stroke on the same outline, so a thin band of
        // highlight and shade remains visible on either side of it.
        g.strokePath(body, juce::PathStrokeType(1.0f));

        for (const auto c :
             {P{area.getX() + 17.0f, area.getY() + 17.0f}, P{area.getRight() - 17.0f, area.getY() + 17.0f},
              P{area.getX() + 17.0f, area.getBottom() - 17.0f},
              P{area.getRight() - 17.0f, area.getBottom() - 17.0f}})
            drawScrew(g, c, 5.5f, 0.3f + c.y * 0.013f);

        // Mix knob and its label.
        label(letter + " MIX", {mix.getCentreX(), mix.getY() - 17.0f}, 12.0f);
        // The longest marks reach 68.5 units from the centre, against 64 for the knob's own edge,
        // so they rise 4.5 units above it at full size. The label's box ends 8 units above the
        // knob and stays clear.
        knobWell(mix);

        // Selector: a recessed rail under both arrow buttons, the name window set into it.
        const auto rail = arrowBody(prev, true).getUnion(arrowBody(next, false)).expanded(3.0f);
        // A corner of half the height gives fully round ends. The rail spans the whole distance
        // between the two arrows, so the name window has to be drawn after it to sit on top.
        recess(roundedBox(rail, rail.getHeight() * 0.5f), juce::Colour(0xFF0C0A09), 0.8f);
        nameWindow(name);

        // Footswitch: a shadowed mounting ring.
        const auto fc = footswitch.getCentre();
        recess(circle(fc, 35.0f), juce::Colour(0xFF0E0C0B), 0.8f);

        // Screen-printed name at the foot of the enclosure.
        juce::GlyphArrangement glyphs;
        glyphs.addJustifiedText(fonts.displayFont(28.0f), "PEDAL " + letter, area.getX(),
                                area.getBottom() - 38.0f, area.getWidth(),
                                juce::Justification::horizontallyCentred);
        juce::Path text;
        glyphs.createPath(text);
        drawBlurredPath(g, text, juce::Colours::black.withAlpha(0.8f), 1.2f, {0.0f, 1.5f});
        g.setColour(palette::print.withAlpha(0.92f));
        g.fillPath(text);
    }

    // The smoked-glass window behind the profile name, with a bezel.
    void nameWindow(const R& name)
    {
        const R glassArea = layout::nameGlass(name);
        const auto bezel = roundedBox(glassArea.expanded(3.0f), 10.0f);
        drawBlurredPath(g, bezel, juce::Colours::black.withAlpha(0.7f), 2.0f, {0.0f, 2.0f});
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF8A8078), 0.0f, glassArea.getY() - 4.0f,
                                               juce::Colour(0xFF2A2623), 0.0f, glassArea.getBottom() + 4.0f,
                                               false));
        g.fillPath(bezel);

        const auto glass = roundedBox(glassArea, 8.0f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF1B1119), 0.0f, glassArea.getY(),
                                               juce::Colour(0xFF0B080A), 0.0f, glassArea.getBottom(), false));
        g.fillPath(glass);
        drawInnerShadow(g, glass, juce::Colours::black.withAlpha(0.95f), 4.0f, {0.0f, 3.0f});
        {
            // Faint magenta bloom at the bottom, as if lit from inside, and a diagonal reflection.
            juce::Graphics::ScopedSaveState save(g);
            // The clip holds the bloom and the reflection inside the glass. It has to end before
            // the outline is stroked, because half of that line's width lies outside the glass.
            g.reduceClipRegion(glass);
            g.setGradientFill(juce::ColourGradient(palette::magenta.withAlpha(0.14f), glassArea.getCentreX(),
                                                   glassArea.getBottom(), palette::magenta.withAlpha(0.0f),
                                                   glassArea.getCentreX(), glassArea.getY(), true));
            g.fillPath(glass);
            juce::Path reflection;
            reflection.startNewSubPath(glassArea.getX(), glassArea.getY());
            reflection.lineTo(glassArea.getX() + glassArea.getWidth() * 0.55f, glassArea.getY());
            // The reflection covers 55 percent of the width at the top and 35 percent at its lower
            // edge, 42 percent of the way down, which gives it a slanted right side.
            reflection.lineTo(glassArea.getX() + glassArea.getWidth() * 0.35f,
                              glassArea.getY() + glassArea.getHeight() * 0.42f);
            reflection.lineTo(glassArea.getX(), glassArea.getY() + glassArea.getHeight() * 0.42f);
            reflection.closeSubPath();
            g.setColour(juce::Colours::white.withAlpha(0.035f));
            g.fillPath(reflection);
        }
        g.setColour(juce::Colours::black);
        g.strokePath(glass, juce::PathStrokeType(1.0f));
    }

    // Where an arrow image's button body lands in design space.
    static R arrowBody(const R& button, bool pointsLeft)
    {
        // The arrow art measures 59 x 28 units and its button body fills just part of it. The body
        // is scaled and moved along with the fitted image, so the rail follows the visible button.
        // A fitted width of 44.25 gives a factor of 0.75, which is used for both axes.
        const auto art = layout::fittedImageArea(button, 59.0f, 28.0f);
        const float s = art.getWidth() / 59.0f;
        const auto pill = layout::arrowPill(pointsLeft);
        return {art.getX() + pill.getX() * s, art.getY() + pill.getY() * s, pill.getWidth() * s,
                pill.getHeight() * s};
    }

    // A relief of soft hammer dents, returned as a light/shade overlay for the enamel.
    juce::Image hammertoneRelief(int width, int height)
    {
        // Height field: blurred white noise. Shading: its slope toward the upper-left light.
        auto field = makeCanvas(width, height);
        {
            juce::Image::BitmapData data(field, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // One random number is drawn per pixel, row by row. A change to pedal A's size
                    // therefore also changes the pattern of pedal B, which continues the same
                    // sequence.
                    const auto v = (juce::uint8)rng.nextInt(256);
                    // The cast relies on the canvas having 32-bit ARGB pixels. Red, green and blue
                    // are equal, so any one of them can serve as the height later on.
                    reinterpret_cast<juce::PixelARGB*>(data.getPixelPointer(x, y))->setARGB(255, v, v, v);
                }
        }
        gaussianBlur(field, 3.2f);

        std::vector<float> slope((size_t)(width * height), 0.0f);
        double energy = 0.0;
        {
            const juce::Image::BitmapData data(field, juce::Image::BitmapData::readOnly);
            // Coordinates are clamped to the image, so slopes at the border use the nearest edge
            // pixel instead of reading outside the data.
            auto h = [&](int x, int y)
            {
                return (float)data
                    .getPixelColour(juce::jlimit(0, width - 1, x), juce::jlimit(0, height - 1, y))
                    .getRed();
            };
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    // The height difference along the diagonal, from upper left to lower right.
                    // Positive values become light tones further down, negative ones dark.
                    const float d = h(x - 1, y - 1) - h(x + 1, y + 1);
                    slope[(size_t)(y * width + x)] = d;
                    energy += d * d;
                }
        }
        // Dividing by the root mean square makes the contrast independent of how much the blur
        // flattened the noise. With a mean of 2, a slope of 3 becomes 1.5. The small added term
        // avoids a division by zero when the field is completely flat.
        const float norm = 1.0f / (float)std::sqrt(energy / (double)slope.size() + 1e-9);

        auto relief = makeCanvas(width, height);
        juce::Image::BitmapData out(relief, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Limiting to 2.5 times the typical slope caps the opacity at 0.1 for light and
                // about 0.16 for dark, so rare steep spots do not stand out.
                const float d = juce::jlimit(-2.5f, 2.5f, slope[(size_t)(y * width + x)] * norm);
                // In the dark branch d is zero or negative, so the minus sign yields a valid
                // alpha. A flat spot becomes fully transparent and leaves the enamel as it is.
                const auto tone = d > 0.0f ? juce::Colour(0xFFFFEBD6).withAlpha(0.04f * d)
                                           : juce::Colours::black.withAlpha(-0.065f * d);
                out.setPixelColour(x, y, tone);
            }
        return relief;
    }

    // ---- lamp console ------------------------------------------------------------------------

    void console()
    {
        // The plate is centred on x = 500, and the captions and the lantern use fixed heights
        // within it. The lamps take their place from the layout, so moving either one means
        // checking the other.
        const R plate{418.0f, 384.0f, 164.0f, 380.0f};
        const auto shape = roundedBox(plate, 14.0f);
        recess(shape, juce::Colour(0xFF12100E), 0.9f);
        g.setColour(juce::Colours::black.withAlpha(0.7f));
        g.strokePath(shape, juce::PathStrokeType(1.0f));

        for (const auto& [lamp, letter] : {std::pair{&layout::lampA, "A"}, std::pair{&layout::lampB, "B"}})
        {
            // Socket and letter both hang on this one centre: the letter's baseline lies 28 units
            // above it, clear of the socket's 18 unit radius.
            const auto c = layout::lampCentre(*lamp);
            lampSocket(c);
            juce::GlyphArrangement glyphs;
            glyphs.addJustifiedText(fonts.displayFont(22.0f), letter, c.x - 20.0f, c.y - 28.0f, 40.0f,
                                    juce::Justification::horizontallyCentred);
            juce::Path text;
            glyphs.createPath(text);
            drawBlurredPath(g, text, juce::Colours::black.withAlpha(0.8f), 1.0f, {0.0f, 1.2f});
            g.setColour(palette::print);
            g.fillPath(text);
        }
        drawEngravedText(g, "BYPASS", fonts.labelFont(9.0f), 0.5f,
                         R(plate.getX(), 486.0f, plate.getWidth(), 14.0f), juce::Justification::centred,
                         palette::printDim);

        // Signal order, then the lantern burning under a sheet of smoked glass.
        drawEngravedText(g, "IN  >  A  >  B  >  OUT", fonts.labelFont(8.0f), 0.25f,
                         R(plate.getX(), 520.0f, plate.getWidth(), 14.0f), juce::Justification::centred,
                         palette::printDim);
        drawLantern(g, {500.0f, 630.0f}, 130.0f, 1.0f, 0.95f);
        drawEngravedText(g, "NEURAL", fonts.labelFont(9.0f), 0.6f,
                         R(plate.getX(), 712.0f, plate.getWidth(), 14.0f), juce::Justification::centred,
                         palette::printDim);
        drawEngravedText(g, "DRIVE CORE", fonts.labelFont(9.0f), 0.6f,
                         R(plate.getX(), 728.0f, plate.getWidth(), 14.0f), juce::Justification::centred,
                         palette::printDim);
    }

    // A chrome bezel holding the dark, unlit jewel; the lit frame lays its glow over it.
    void lampSocket(P c)
    {
        drawBlurredPath(g, circle(c, 18.5f), juce::Colours::black.withAlpha(0.9f), 2.2f, {0.0f, 2.2f});
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFE8E3DC), c.x - 12.0f, c.y - 16.0f,
                                               juce::Colour(0xFF35312E), c.x + 10.0f, c.y + 18.0f, false));
        g.fillPath(circle(c, 18.0f));
        // The inner ring is shaded the opposite way to the outer one, dark at the upper left and
        // light at the lower right, so the bezel appears to slope inward to the jewel.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF2B2826), c.x - 8.0f, c.y - 12.0f,
                                               juce::Colour(0xFFB8B2AB), c.x + 8.0f, c.y + 12.0f, false));
        g.fillPath(circle(c, 14.5f));
        g.setColour(juce::Colours::black.withAlpha(0.8f));
        g.drawEllipse(R(36.0f, 36.0f).withCentre(c), 0.8f);

        // The bright centre is shifted up and to the left, which makes the jewel look domed. The
        // radius is about 22 units while the jewel's far edge is about 17 from that centre, so the
        // darkest colour is never quite reached.
        juce::ColourGradient jewel(juce::Colour(0xFF6A2A58), c.x - 3.0f, c.y - 4.0f, juce::Colour(0xFF1C0716),
                                   c.x + 12.0f, c.y + 12.0f, true);
        jewel.addColour(0.5, juce::Colour(0xFF3D1233));
        g.setGradientFill(jewel);
        g.fillPath(circle(c, 12.2f));
        g.setColour(juce::Colours::white.withAlpha(0.07f));
        for (int i = 0; i < 8; ++i)
        {
            // Eight facet lines, 45 degrees apart and turned slightly so that none is exactly
            // vertical. They end at radius 12, just inside the jewel's 12.2.
            const float a = juce::MathConstants<float>::twoPi * (float)i / 8.0f + 0.2f;
            g.drawLine({c + P{std::sin(a), -std::cos(a)} * 4.5f, c + P{std::sin(a), -std::cos(a)} * 12.0f},
                       0.8f);
        }
        g.setColour(juce::Colours::white.withAlpha(0.35f));
        g.fillEllipse(R(4.5f, 2.8f).withCentre(c.translated(-4.2f, -5.4f)));
        g.setColour(juce::Colours::black.withAlpha(0.9f));
        g.drawEllipse(R(24.4f, 24.4f).withCentre(c), 0.8f);
    }
};

} // namespace

// Each call uses a new painter and so restarts the random sequence. The two dimensions may have
// any ratio, but one other than the design's 5:4 distorts the drawing.
juce::Image renderPanel(const Fonts& fonts, int width, int height)
{
    auto image = makeCanvas(width, height);
    // The painter is a temporary that ends with this statement, so its Graphics is finished with
    // the image before the image is returned.
    PanelPainter(image, fonts).paint();
    return image;
}

} // namespace assets
