/*
 * Draws a rotary slider by copying one frame out of a vertical strip, or as a plain lime ellipse
 * while no valid strip is set.
 */
#include "../PluginEditor.h"

#include "PanelLayout.h"

#include "DesignMapping.h"

// A frame count below 2 is stored as 1, so passing 0 cannot lead to a division by zero when
// drawing, and a lone image is shown whole.
void CobblewortAudioProcessorEditor::FilmStripLookAndFeel::setImage(juce::Image image, int frames)
{
    stripImage = std::move(image);
    numFrames = frames >= 2 ? frames : 1;
}

void CobblewortAudioProcessorEditor::FilmStripLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y,
                                                                            int width, int height,
                                                                            float sliderPos, float, float,
                                                                            juce::Slider&)
{
    if (!stripImage.isValid())
    {
        g.setColour(gritlantern::palette::lime);
        g.fillEllipse(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                      static_cast<float>(height));
        return;
    }

    // Frames are stacked top to bottom; frame k shows the knob at position k / (frames - 1).
    const int frameHeight = stripImage.getHeight() / numFrames;
    // With 101 frames, position 0.256 gives 25.6 and so frame 26. The clamp keeps the source
    // rectangle inside the strip.
    const int index =
        juce::jlimit(0, numFrames - 1, gritlantern::roundAway(static_cast<float>(numFrames - 1) * sliderPos));

    g.setOpacity(1.0f); // images take their opacity from the current colour
    g.drawImage(stripImage, x, y, width, height, 0, index * frameHeight, stripImage.getWidth(), frameHeight,
                false);
}
