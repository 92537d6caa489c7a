#pragma once

#include <algorithm>
#include <cmath>

#include <juce_graphics/juce_graphics.h>

// The mapping from the 1000 x 800 design space to a component's pixels, shared by the editor and
// the about overlay: one uniform scale, the design area centred with any odd pixel on the right or
// bottom, and every coordinate rounded half away from zero.
namespace gritlantern
{
inline int roundAway(float value) noexcept
{
    return static_cast<int>(std::lround(value));
}

struct DesignMapping
{
    static constexpr float designWidth = 1000.0f;
    static constexpr float designHeight = 800.0f;

    float scale = 1.0f;
    int offsetX = 0;
    int offsetY = 0;

    static DesignMapping forSize(int width, int height) noexcept
    {
        DesignMapping m;
        m.scale =
            std::min(static_cast<float>(width) / designWidth, static_cast<float>(height) / designHeight);
        // Integer division truncates toward zero, which puts the odd pixel after the panel.
        m.offsetX = (width - roundAway(designWidth * m.scale)) / 2;
        m.offsetY = (height - roundAway(designHeight * m.scale)) / 2;
        return m;
    }

    juce::Rectangle<int> map(float left, float top, float right, float bottom) const noexcept
    {
        return {offsetX + roundAway(left * scale), offsetY + roundAway(top * scale),
                roundAway((right - left) * scale), roundAway((bottom - top) * scale)};
    }

    // A design rectangle given as position and size.
    juce::Rectangle<int> mapXYWH(float x, float y, float w, float h) const noexcept
    {
        return map(x, y, x + w, y + h);
    }
};
} // namespace gritlantern
