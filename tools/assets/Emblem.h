#pragma once

// The maker's lantern mark, shared by the panel and the information card.

#include <juce_graphics/juce_graphics.h>

namespace assets
{

// Draws the lantern centred on `centre`, `height` tall. `glow` 0..1 sets how brightly it burns;
// `opacity` fades the whole mark (for watermarks).
void drawLantern(juce::Graphics& g, juce::Point<float> centre, float height, float glow, float opacity);

} // namespace assets
