// A check picture for people, not shipped: the rendered files read back from disk and laid out the
// way the editor lays them out, with the editor's own drawing (outline knobs, meters, readouts,
// profile names, information card text) imitated on top. Misalignment shows at a glance.

#include "Artwork.h"
#include "Layout.h"

namespace assets
{
namespace
{

using R = juce::Rectangle<float>;

// A file that is missing or unreadable comes back as a null image, not as an error, so a gap in
// the picture points at the file.
juce::Image load(const juce::File& folder, const char* name)
{
    return juce::ImageFileFormat::loadFrom(folder.getChildFile(name));
}

// Cuts one frame out of a strip of equal frames, stacked downwards or side by side, and scales it
// into dest, rounded to whole pixels. index runs from 0 to frames - 1, and the strip's length
// should divide evenly by frames, since the division drops any remainder and later frames would
// drift.
void drawFrame(juce::Graphics& g, const juce::Image& strip, int frames, int index, bool vertical, R dest)
{
    const int fw = vertical ? strip.getWidth() : strip.getWidth() / frames;
    const int fh = vertical ? strip.getHeight() / frames : strip.getHeight();
    const int sx = vertical ? 0 : index * fw, sy = vertical ? index * fh : 0;
    g.drawImage(strip, juce::roundToInt(dest.getX()), juce::roundToInt(dest.getY()),
                juce::roundToInt(dest.getWidth()), juce::roundToInt(dest.getHeight()), sx, sy, fw, fh);
}

// p runs from 0 to 1 over the sweep. All radii derive from r, 0.43 of the shorter side, so the
// knob keeps its proportions in any area; the stroke widths stay fixed.
void outlineKnob(juce::Graphics& g, R area, float p)
{
    const float a0 = layout::knobStartAngle, a1 = a0 + layout::knobSweep;
    const auto c = area.getCentre();
    const float r = 0.43f * juce::jmin(area.getWidth(), area.getHeight());
    g.setColour(juce::Colour(0x94000000));
    g.fillEllipse(c.x - 0.73f * r, c.y - 0.73f * r, 1.46f * r, 1.46f * r);
    const juce::PathStrokeType stroke(3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc(c.x, c.y, r, r, 0.0f, a0, a1, true);
    g.setColour(juce::Colour(0xFFA6A6A6));
    g.strokePath(track, stroke);
    // The same angle ends the value arc and aims the pointer, so the two cannot disagree; p = 0.5
    // gives the middle of the sweep.
    const float angle = a0 + p * (a1 - a0);
    juce::Path value;
    value.addCentredArc(c.x, c.y, r, r, 0.0f, a0, angle, true);
    g.setColour(palette::lime);
    g.strokePath(value, stroke);
    g.setColour(juce::Colour(0xFFA6A6A6));
    g.drawEllipse(c.x - 0.64f * r, c.y - 0.64f * r, 1.28f * r, 1.28f * r, 1.25f);
    g.setColour(palette::lime);
    // Angles count clockwise from twelve o'clock, as addCentredArc takes them, hence sine for x
    // and minus cosine for y: angle 0 points straight up.
    g.drawLine(c.x + 0.18f * r * std::sin(angle), c.y - 0.18f * r * std::cos(angle),
               c.x + 0.65f * r * std::sin(angle), c.y - 0.65f * r * std::cos(angle), 2.0f);
}

// Maps decibels to bar height in two straight pieces: -60 to -12 dB fills the lower half, -12 to 0
// dB the upper. So -36 dB gives 0.25 and -6 dB gives 0.75. Both pieces meet at 0.5, and levels
// outside the range are held at 0 or 1.
float meterFraction(float db)
{
    if (db <= -12.0f)
        return 0.5f * juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 48.0f);
    return 0.5f + 0.5f * juce::jlimit(0.0f, 1.0f, (db + 12.0f) / 12.0f);
}

// The peak level lights the segments and sets the lime line; the RMS level shows only as the white
// line. Both go through meterFraction, so they share one scale.
void meter(juce::Graphics& g, R a, float peakDb, float rmsDb)
{
    const float p = meterFraction(peakDb), r = meterFraction(rmsDb);
    g.setColour(juce::Colour(0xC7000000));
    g.fillRoundedRectangle(a.expanded(3.0f), 3.0f);
    g.setColour(juce::Colour(0xFF606060));
    g.drawRoundedRectangle(a.expanded(2.5f), 3.0f, 1.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFB8B8B8), a.getCentreX(), a.getY(),
                                           juce::Colour(0xFF707070), a.getCentreX(), a.getBottom(), false));
    g.fillRect(a);
    const float pitch = a.getHeight() / 30.0f, gap = 1.35f;
    for (int i = 1; i <= 30; ++i)
    {
        // Segment i is counted from the bottom and owns a thirtieth of the height, with half of
        // the gap left above it and half below.
        const R seg{a.getX(), a.getBottom() - (float)i * pitch + gap / 2.0f, a.getWidth(), pitch - gap};
        // The small tolerance lets a level that lands on a segment's upper edge light it despite
        // float rounding: -12 dB gives 0.5 and lights 15 of the 30.
        if (p + 0.0001f >= (float)i / 30.0f)
        {
            const int k = i - 1;
            // The colour brightens upwards, from (72, 96, 45) at k = 0 to (159, 209, 103) at k =
            // 29, so the channels stay within a byte.
            g.setColour(juce::Colour((juce::uint8)(72 + 3 * k), (juce::uint8)(96 + 113 * k / 29),
                                     (juce::uint8)(45 + 2 * k)));
            g.fillRoundedRectangle(seg, 0.8f);
        }
        else
        {
            g.setColour(juce::Colour(0x38000000));
            g.fillRect(seg);
        }
    }
    g.setColour(juce::Colour(0xB8FFFFFF));
    g.drawLine(a.getX() - 2.0f, a.getBottom() - r * a.getHeight(), a.getRight() + 2.0f,
               a.getBottom() - r * a.getHeight(), 1.0f);
    g.setColour(palette::lime);
    // Drawn after the RMS line, so the peak stays visible where the two meet.
    g.drawLine(a.getX(), a.getBottom() - p * a.getHeight(), a.getRight(), a.getBottom() - p * a.getHeight(),
               1.4f);
}

void readout(juce::Graphics& g, const Fonts& fonts, R a, float db)
{
    // The inset is the same on opposite sides, so text centred in the whole area is also centred
    // in the box.
    const auto box = R(a.getX() + 1.0f, a.getY() + 4.0f, a.getWidth() - 2.0f, a.getHeight() - 8.0f);
    g.setColour(juce::Colour(0xAD000000));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(juce::Colour(0xB8707070));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    g.setColour(juce::Colour(0xF0FFFFFF));
    g.setFont(fonts.smallFont(15.0f));
    g.drawFittedText(juce::String(db, 1) + "dB", a.toNearestInt(), juce::Justification::centred, 1, 0.0f);
}

// Draws the name as large as its area allows, with a small downward chevron below it.
void profileName(juce::Graphics& g, const Fonts& fonts, R a, const juce::String& text)
{
    float size = 50.0f;
    auto font = fonts.displayFont(size);
    // Steps down from size 50 one unit at a time until the text takes at most 95% of the width, or
    // size 18 is reached. A name still too wide at 18 is left to drawFittedText to squeeze.
    while (font.getStringWidthFloat(text) > 0.95f * a.getWidth() && size > 18.0f)
        font = fonts.displayFont(--size);
    g.setFont(font);
    g.setColour(palette::magenta);
    g.drawFittedText(text, a.toNearestInt(), juce::Justification::centred, 1, 0.0f);
    // The centre uses whole-number halving, so a width of 101 puts the tip 50 pixels from the left
    // edge, not 50.5.
    const float cx = a.getX() + (float)((int)a.getWidth() / 2), yTip = a.getBottom() - 4.0f,
                yTop = yTip - 5.0f;
    juce::Path v;
    v.startNewSubPath(cx - 6.0f, yTop);
    v.lineTo(cx, yTip);
    v.lineTo(cx + 6.0f, yTop);
    g.strokePath(v, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Positions here are fixed canvas coordinates, not taken from layout, so moving the card means
// moving the text, version and close mark with it.
void aboutOverlay(juce::Graphics& g, const Fonts& fonts, const juce::Image& card)
{
    // Dims everything drawn so far by about 70%, which is why the overlay has to come after the
    // panel.
    g.fillAll(juce::Colour(0xB2000000));
    const R cardArea{176.0f, 282.0f, 635.0f, 358.0f};
    g.setColour(juce::Colour(0x73000000));
    g.fillRect(cardArea);
    // drawImage takes its opacity from the current colour: draw the card opaque.
    g.setOpacity(1.0f);
    g.drawImage(card, cardArea, juce::RectanglePlacement::stretchToFit);
    // The loop below counts to 14, so adding or removing a line means changing that bound too. The
    // empty entry keeps its row and leaves a blank line.
    const char* lines[] = {"GRITLANTERN",
                           "By Quillfen Sound",
                           "https://quillfen.example/",
                           "https://social.quillfen.example/@quillfensound",
                           "",
                           "Development and GUI",
                           "dev@quillfen.example",
                           "Code, neural profiles and interface by Quillfen Sound",
                           "Panel artwork drawn in code by our own art tool",
                           "https://quillfen.example/gritlantern/tools/assets",
                           "VST is a registered trademark of Steinberg Media Technologies GmbH",
                           "Built with JUCE. Fonts: Roboto (Apache 2.0), Michroma, Exo 2 (OFL)",
                           "Model files in Steven Atkinson's Neural Amp Modeler format",
                           "GRITLANTERN (c) 2026 Quillfen Sound. Free software, GPL-3.0"};
    g.setFont(fonts.smallFont(18.0f));
    for (int k = 0; k < 14; ++k)
    {
        const juce::String line(lines[k]);
        // Web and mail addresses are recognised by their text alone and take the lime link colour.
        g.setColour(line.containsIgnoreCase("http") || line.contains("@") ? palette::lime
                                                                          : juce::Colour(0xB4FFF5EC));
        // Rows are 18 pixels apart: the last, k = 13, starts at 551 and ends at 569, inside the
        // card's bottom edge at 640.
        g.drawText(line, R(206.0f, 317.0f + 18.0f * (float)k, 576.0f, 18.0f), juce::Justification::topLeft,
                   false);
    }
    g.setColour(palette::lime);
    g.setFont(fonts.smallFont(20.0f));
    g.drawText("3.2", R(746.0f, 610.0f, 35.0f, 10.0f), juce::Justification::centredLeft, false);
    g.setFont(fonts.smallFont(22.0f));
    g.drawText("X", R(771.0f, 292.0f, 30.0f, 30.0f), juce::Justification::centred, false);
}

} // namespace

// Paints from back to front on one canvas. knobPosition, from 0 to 1, drives the knobs and the
// input level; pedalsOn picks between two sets of states, so a picture of each shows both frames
// of the switches and lamps.
juce::Image renderPreview(const Fonts& fonts, const juce::File& resources, float knobPosition, bool pedalsOn)
{
    auto image = makeCanvas(layout::designWidth, layout::designHeight);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.drawImage(load(resources, "background_new.png"), R(0, 0, 1000, 800),
                juce::RectanglePlacement::stretchToFit);

    outlineKnob(g, layout::toneKnob, knobPosition);
    outlineKnob(g, layout::midKnob, 0.5f);
    outlineKnob(g, layout::shapeKnob, 1.0f - knobPosition);

    const auto knob = load(resources, "orangeknob101.png");
    const R* knobs[] = {&layout::inputKnob,  &layout::gateKnob, &layout::tightKnob,
                        &layout::outputKnob, &layout::mixAKnob, &layout::mixBKnob};
    for (int i = 0; i < 6; ++i)
    {
        // Each knob sits 0.17 further on, so one picture checks several frames: 0.5 gives frames
        // 50, 67, 84, 1, 18 and 35. Wrapping at 1.0001 instead of 1 keeps a position of exactly 1
        // on the last frame, 100, where it would otherwise fall back to 0.
        const float p = std::fmod(knobPosition + 0.17f * (float)i, 1.0001f);
        drawFrame(g, knob, 101, juce::roundToInt(p * 100.0f), true, *knobs[i]);
    }

    const auto toggle = load(resources, "pedal_toggle.png");
    // Side B always takes the opposite state to side A, so the on and off frames can be compared
    // in one picture.
    drawFrame(g, toggle, 2, pedalsOn ? 1 : 0, false, layout::footswitchA);
    drawFrame(g, toggle, 2, pedalsOn ? 0 : 1, false, layout::footswitchB);
    drawFrame(g, load(resources, "lightA.png"), 2, pedalsOn ? 1 : 0, false, layout::lampA);
    drawFrame(g, load(resources, "lightB.png"), 2, pedalsOn ? 0 : 1, false, layout::lampB);

    // The area is fitted to the image's own size before drawing, so stretchToFit only fills the
    // rectangle that layout worked out. The calls mix plain, hover and clicked files to show
    // several states at once.
    auto arrow = [&](const char* file, const R& area)
    {
        const auto img = load(resources, file);
        g.drawImage(img, layout::fittedImageArea(area, (float)img.getWidth(), (float)img.getHeight()),
                    juce::RectanglePlacement::stretchToFit);
    };
    arrow("lefty.png", layout::prevA);
    arrow("righty_hover.png", layout::nextA);
    arrow("lefty_clicked.png", layout::prevB);
    arrow("righty.png", layout::nextB);
    arrow(pedalsOn ? "info.png" : "info_clicked.png", layout::infoButton);

    // Position 0 gives -60 dB, 0.5 gives -30 and 1 gives 0, the whole meter range. The output
    // meters stay fixed, one near the top and one at the -12 dB bend of the scale.
    const float level = -60.0f + 60.0f * knobPosition;
    meter(g, layout::meterInL, level, level - 8.0f);
    meter(g, layout::meterInR, level - 3.0f, level - 10.0f);
    meter(g, layout::meterOutL, -1.0f, -9.0f);
    meter(g, layout::meterOutR, -12.0f, -18.0f);
    readout(g, fonts, layout::readoutIn, level);
    readout(g, fonts, layout::readoutOut, -1.0f);
    profileName(g, fonts, layout::profileNameA, pedalsOn ? "SCREM" : "BOOST");
    profileName(g, fonts, layout::profileNameB, pedalsOn ? "LINE" : "GREEN");

    // Kept to the pedals-off picture, so the other one shows the panel uncovered.
    if (!pedalsOn)
        aboutOverlay(g, fonts, load(resources, "about.png"));
    return image;
}

} // namespace assets
