#pragma once

// One function per embedded picture. Sizes below are in design units; each function returns the
// finished RGBA image at artScale pixels per unit (a 128 x 128 frame is 256 x 256 pixels).

#include "Canvas.h"

namespace assets
{

// Knob film strip: `frames` frames of 128 x 128 stacked top to bottom; frame k shows position
// k / (frames - 1).
juce::Image renderKnobStrip(int frames);
juce::Image renderKnobFrame(float position);

// Footswitch: 2 frames of 66 x 71 side by side, up (off) then pressed (on).
juce::Image renderFootswitch();

// Pedal lamps: 2 frames side by side, frame 0 empty but for a faint rim, frame 1 glowing.
juce::Image renderLampStrip(int frameWidth, int frameHeight, int frames);

// Arrow buttons, 59 x 28. state: 0 normal, 1 mouse over, 2 pressed.
juce::Image renderArrow(bool pointsLeft, int state);

// Information button, 23 x 23.
juce::Image renderInfoButton(bool pressed);

// The information card, 635 x 358.
juce::Image renderAboutCard(const Fonts& fonts);

// The panel at any pixel size, the 1000 x 800 design scaled to fit it.
juce::Image renderPanel(const Fonts& fonts, int width, int height);

// A check picture (not shipped): the panel with every control image and the editor's own drawing
// laid over it at the layout rectangles.
juce::Image renderPreview(const Fonts& fonts, const juce::File& resources, float knobPosition, bool pedalsOn);

} // namespace assets
