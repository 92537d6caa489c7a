#pragma once

// The art's view of the panel layout: the editor's own rectangles and colours (one header that
// the editor and this tool share), and the geometry only the art needs.

#include <juce_graphics/juce_graphics.h>

#include "editor/PanelLayout.h"

namespace assets::layout
{
using namespace gritlantern::layout;

// The profile name's smoked-glass window: as wide as the fitted name (95 % of its rectangle),
// below the mix knob's well.
inline R nameGlass(R profileName)
{
    return R{profileName.getX() + 4.0f, 534.0f, profileName.getWidth() - 8.0f, 69.0f};
}

// The button body inside the 59 x 28 arrow images. It leaves room on the side facing the name
// window, so the buttons clear the window's bezel.
inline R arrowPill(bool pointsLeft)
{
    return pointsLeft ? R{2.5f, 2.5f, 46.5f, 22.0f} : R{10.0f, 2.5f, 46.5f, 22.0f};
}

// Where an image button of the given proportions lands inside its rectangle: scaled to fit, centred.
inline R fittedImageArea(R area, float imageWidth, float imageHeight)
{
    const float s = juce::jmin(area.getWidth() / imageWidth, area.getHeight() / imageHeight);
    return R(imageWidth * s, imageHeight * s).withCentre(area.getCentre());
}

// The lamp frame's glow centre, in design space (lamp B's 99-wide frame is drawn 98 wide).
inline juce::Point<float> lampCentre(R lamp)
{
    return lamp.getCentre();
}

// Knob geometry inside a 128 x 128 film-strip frame, scaled with the frame.
constexpr float knobSkirtRadius = 48.0f / 128.0f;
constexpr float knobArcRadius = 57.0f / 128.0f;

} // namespace assets::layout

namespace assets
{
namespace palette = gritlantern::palette;
} // namespace assets
