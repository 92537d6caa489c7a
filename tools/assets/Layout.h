#pragma once

// Where the editor places its controls in the 1000 x 800 design space, and the colours the art
// shares with the editor's own drawing. The panel art is built around these so that every
// knob well, socket and window sits exactly under its control.

#include <juce_graphics/juce_graphics.h>

namespace assets::layout
{

using R = juce::Rectangle<float>;

constexpr int designWidth = 1000;
constexpr int designHeight = 800;

inline const R toneKnob{369, 67, 56, 56};
inline const R midKnob{472, 67, 56, 56};
inline const R shapeKnob{568, 67, 56, 56};

inline const R inputKnob{166, 186, 128, 128};
inline const R gateKnob{344, 186, 128, 128};
inline const R tightKnob{534, 186, 128, 128};
inline const R outputKnob{708, 186, 128, 128};
inline const R mixAKnob{198, 411, 128, 128};
inline const R mixBKnob{672, 411, 128, 128};

inline const R prevA{119, 545, 72, 41};
inline const R nextA{330, 546, 70, 40};
inline const R prevB{595, 545, 72, 41};
inline const R nextB{810, 546, 70, 40};

inline const R footswitchA{230, 643, 66, 71};
inline const R footswitchB{703, 643, 66, 71};

inline const R lampA{403, 419, 97, 82};
inline const R lampB{501, 418, 98, 83};

inline const R infoButton{144, 150, 32, 32};

inline const R profileNameA{182, 526, 156, 78};
inline const R profileNameB{656, 526, 156, 78};

inline const R meterInL{32, 165, 14, 550};
inline const R meterInR{52, 165, 14, 550};
inline const R meterOutL{932, 165, 14, 550};
inline const R meterOutR{952, 165, 14, 550};
inline const R readoutIn{16, 730, 66, 34};
inline const R readoutOut{918, 730, 66, 34};

// The pedal enclosures, centred on their mix knob, name window and footswitch.
inline const R pedalA{106, 360, 304, 424};
inline const R pedalB{586, 360, 304, 424};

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
constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.25f;
constexpr float knobSweep = juce::MathConstants<float>::pi * 1.5f;

} // namespace assets::layout

namespace assets::palette
{
// Accents the editor also draws with (profile names, meters, outline knobs).
inline const juce::Colour magenta{0xFFDC49AE};
inline const juce::Colour lime{0xFF9FD167};
inline const juce::Colour limeDark{0xFF48602D};

// Panel and print.
inline const juce::Colour panelTop{0xFF27221E};
inline const juce::Colour panelBottom{0xFF151311};
inline const juce::Colour recess{0xFF0C0B0A};
inline const juce::Colour print{0xFFE9DCC8};    // warm off-white lettering
inline const juce::Colour printDim{0xFF9C9083}; // secondary lettering
inline const juce::Colour orange{0xFFE0782C};   // knob caps and the logotype
inline const juce::Colour orangeDeep{0xFF9A4313};
} // namespace assets::palette
