/*
 * Draws a rotary knob from shapes alone, with no image: a dark disc, a grey track, a lime arc up
 * to the current value, a thin ring and a pointer. All radii derive from the smaller side, so the
 * knob stays round and centred in any rectangle.
 */
#include "../PluginEditor.h"

#include "PanelLayout.h"

#include <cmath>

void CobblewortAudioProcessorEditor::OutlineKnobLookAndFeel::drawRotarySlider(
    juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
    float rotaryEndAngle, juce::Slider&)
{
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    // For a side of 128 this is about 55; half the 3.2 stroke still fits inside the 64 available.
    const float r = 0.43f * static_cast<float>(juce::jmin(width, height));

    g.setColour(juce::Colour(0x94000000));
    g.fillEllipse(cx - 0.73f * r, cy - 0.73f * r, 1.46f * r, 1.46f * r);

    const juce::PathStrokeType stroke(3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(juce::Colour(0xFFA6A6A6));
    g.strokePath(track, stroke);

    // From 1.25 pi to 2.75 pi, a position of 0.5 gives 2 pi, which is straight up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    juce::Path value;
    value.addCentredArc(cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
    g.setColour(gritlantern::palette::lime);
    g.strokePath(value, stroke);

    g.setColour(juce::Colour(0xFFA6A6A6));
    g.drawEllipse(cx - 0.64f * r, cy - 0.64f * r, 1.28f * r, 1.28f * r, 1.25f);

    const float sinA = std::sin(angle);
    const float cosA = std::cos(angle);
    g.setColour(gritlantern::palette::lime);
    // Angles run clockwise from 12 o'clock and y grows downwards, hence sine for x and minus
    // cosine for y.
    g.drawLine(cx + 0.18f * r * sinA, cy - 0.18f * r * cosA, cx + 0.65f * r * sinA, cy - 0.65f * r * cosA,
               2.0f);
}
