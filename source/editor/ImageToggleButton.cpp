/*
 * Paints a toggle button from a strip of frames: the toggle and press states choose a frame, and
 * the strip's shape tells which way the frames run. Without a valid strip, JUCE's own toggle
 * drawing takes over.
 */
#include "../PluginEditor.h"

void CobblewortAudioProcessorEditor::ImageToggleButton::setStrip(juce::Image image, int frames)
{
    stripImage = std::move(image);
    numFrames = frames >= 2 ? frames : 1;
}

// With two frames, off is 0 and both on and pressed are 1. With three or more, pressing a button
// that is on reaches frame 2. A single frame always yields 0.
int CobblewortAudioProcessorEditor::ImageToggleButton::frameFor(bool on, bool down, int frames) noexcept
{
    int frame = on ? juce::jmin(frames, 2) - 1 : 0;
    // Pressing shows the next frame, so a two-frame switch previews "on" while held.
    if (down && frames >= 2)
        frame = juce::jmin(frame + 1, frames - 1);
    return frame;
}

void CobblewortAudioProcessorEditor::ImageToggleButton::paintButton(juce::Graphics& g,
                                                                    bool shouldDrawButtonAsHighlighted,
                                                                    bool shouldDrawButtonAsDown)
{
    if (!stripImage.isValid())
    {
        juce::ToggleButton::paintButton(g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    g.setOpacity(1.0f); // images take their opacity from the current colour
    if (numFrames < 2)
    {
        g.drawImage(stripImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return;
    }

    const int frame = frameFor(getToggleState(), shouldDrawButtonAsDown, numFrames);
    // A strip taller than wide is read top to bottom, any other left to right: 60 x 128 with two
    // frames gives frames of 60 x 64.
    const bool vertical = stripImage.getWidth() < stripImage.getHeight();
    const int frameWidth = vertical ? stripImage.getWidth() : stripImage.getWidth() / numFrames;
    const int frameHeight = vertical ? stripImage.getHeight() / numFrames : stripImage.getHeight();
    const int sourceX = vertical ? 0 : frame * frameWidth;
    const int sourceY = vertical ? frame * frameHeight : 0;

    g.drawImage(stripImage, 0, 0, getWidth(), getHeight(), sourceX, sourceY, frameWidth, frameHeight, false);
}
