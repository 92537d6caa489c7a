#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor places its controls and what it draws itself, in the 1000 x 800 design space,
// and the colours the panel art shares with the editor's own drawing. The editor lays itself out
// from these and the art tool (tools/assets) builds the art around them, so every knob well,
// socket and window sits exactly under its control.
namespace gritlantern::layout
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

inline const R lampA{403, 419, 97, 82}; // one frame of lightA.png
inline const R lampB{501, 418, 98, 83}; // lightB.png's 99-wide frame, drawn one pixel narrower

inline const R infoButton{144, 150, 32, 32};

// The profile selectors (they only open the menu) and the names the editor paints under them.
inline const R profileBoxA{192, 534, 136, 70};
inline const R profileBoxB{666, 534, 136, 70};
inline const R profileNameA{182, 526, 156, 78};
inline const R profileNameB{656, 526, 156, 78};

inline const R meterInL{32, 165, 14, 550};
inline const R meterInR{52, 165, 14, 550};
inline const R meterOutL{932, 165, 14, 550};
inline const R meterOutR{952, 165, 14, 550};
inline const R readoutIn{16, 730, 66, 34};
inline const R readoutOut{918, 730, 66, 34};
// What a meter tick repaints: each meter column with its readout, and the pedals' displays.
inline const R meterColumnIn{16, 158, 66, 610};
inline const R meterColumnOut{918, 158, 66, 610};
inline const R pedalDisplays{120, 518, 760, 230};

// The preset window at the top right, between the tone section and the output meters. The art
// prints its caption at the left and a chevron at the right; the editor writes the name between.
inline const R presetBar{664, 118, 240, 30};
inline const R presetName{730, 118, 148, 30};

// The pedal enclosures, centred on their mix knob, name window and footswitch.
inline const R pedalA{106, 360, 304, 424};
inline const R pedalB{586, 360, 304, 424};

// One pedal's controls and displays; pedals[0] is A, pedals[1] is B.
struct PedalAreas
{
    const R& mixKnob;
    const R& prev;
    const R& next;
    const R& footswitch;
    const R& lamp;
    const R& profileBox;
    const R& profileName;
};
inline const PedalAreas pedals[2] = {{mixAKnob, prevA, nextA, footswitchA, lampA, profileBoxA, profileNameA},
                                     {mixBKnob, prevB, nextB, footswitchB, lampB, profileBoxB, profileNameB}};

// The knobs' sweep: from 7:30 (1.25 pi) to 4:30 (2.75 pi) on the dial, clockwise from 12 o'clock.
// The end is the float nearest 2.75 pi; start plus sweep lands one float step short of it, which
// no pixel shows.
constexpr float knobStartAngle = juce::MathConstants<float>::pi * 1.25f;
constexpr float knobSweep = juce::MathConstants<float>::pi * 1.5f;
constexpr float knobEndAngle = 8.6393805f;
} // namespace gritlantern::layout

namespace gritlantern::palette
{
// Accents the editor also draws with (profile names, meters, outline knobs, links).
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
} // namespace gritlantern::palette
