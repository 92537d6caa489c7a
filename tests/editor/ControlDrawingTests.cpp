// The custom controls' drawing: film-strip frame choice, toggle strips, the outline knob and the
// fallbacks when an image is missing.

#include <cmath>

#include "EditorTestSupport.h"

using Editor = CobblewortAudioProcessorEditor;
using editor_test::colourNear;

namespace
{
// The sweep runs from 1.25 pi to 2.75 pi, 270 degrees clockwise from half past seven to half past
// four, as juce counts angles from 12 o'clock. Position 0.5 therefore lands on 2 pi, straight up.
// TopKnobsUseTheFullRotaryRange checks that the editor's own knobs carry the same two angles.
constexpr float rotaryStart = 3.9269910f;
constexpr float rotaryEnd = 8.6393805f;
// Side of one square frame in pixels. Samples are taken in the middle of a drawn frame, clear of
// the blending that scaling can cause at its edges.
constexpr int cell = 4;

// A strip of solid frames whose red channel carries the frame number.
juce::Image numberedStrip(int frames, bool vertical)
{
    juce::Image strip(juce::Image::ARGB, vertical ? cell : cell * frames, vertical ? cell * frames : cell,
                      true);
    juce::Graphics g(strip);
    for (int i = 0; i < frames; ++i)
    {
        // One byte holds the number, so a strip can tell at most 256 frames apart; the longest
        // here has 101. Green and blue stay fixed, so they identify a pixel as coming from a
        // strip.
        g.setColour(juce::Colour(static_cast<juce::uint8>(i), 100, 200));
        g.fillRect(vertical ? 0 : i * cell, vertical ? i * cell : 0, cell, cell);
    }
    return strip;
}

// Draws a knob over exactly one frame's area and reads the frame number back from the red channel
// of the middle pixel.
int filmStripFrameAt(int frames, float position)
{
    Editor::FilmStripLookAndFeel lookAndFeel;
    lookAndFeel.setImage(numberedStrip(frames, true), frames);
    juce::Slider slider;
    juce::Image target(juce::Image::ARGB, cell, cell, true);
    juce::Graphics g(target);
    lookAndFeel.drawRotarySlider(g, 0, 0, cell, cell, position, rotaryStart, rotaryEnd, slider);
    const auto pixel = target.getPixelAt(cell / 2, cell / 2);
    // An untouched target is transparent with red 0, which would pass for frame 0. Green 100
    // proves that a frame was really drawn.
    EXPECT_EQ(pixel.getGreen(), 100);
    return pixel.getRed();
}

// Puts the button into one of its four states without a mouse and returns its picture. At scale
// 1.0 the snapshot's pixels match the button's own coordinates, which the callers rely on when
// sampling.
juce::Image paintToggle(Editor::ImageToggleButton& button, bool on, bool down)
{
    button.setVisible(true);
    button.setToggleState(on, juce::dontSendNotification);
    button.setState(down ? juce::Button::buttonDown : juce::Button::buttonNormal);
    return button.createComponentSnapshot(button.getLocalBounds(), true, 1.0f);
}
} // namespace

TEST(FilmStripKnob, PicksTheFrameNearestToThePosition)
{
    // The frame is position * (frames - 1), rounded: with 101 frames 0.004 gives 0.4 and stays at
    // 0, while 0.006 gives 0.6 and moves to 1.
    EXPECT_EQ(filmStripFrameAt(101, 0.0f), 0);
    EXPECT_EQ(filmStripFrameAt(101, 0.004f), 0);
    EXPECT_EQ(filmStripFrameAt(101, 0.006f), 1);
    EXPECT_EQ(filmStripFrameAt(101, 0.5f), 50);
    EXPECT_EQ(filmStripFrameAt(101, 1.0f), 100);
    EXPECT_EQ(filmStripFrameAt(3, 0.25f), 1); // 0.5 rounds up
    EXPECT_EQ(filmStripFrameAt(3, 1.0f), 2);
}

TEST(FilmStripKnob, WithoutAStripDrawsAGreenEllipse)
{
    Editor::FilmStripLookAndFeel lookAndFeel;
    juce::Slider slider;
    juce::Image target(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(target);
        lookAndFeel.drawRotarySlider(g, 0, 0, 40, 40, 0.5f, rotaryStart, rotaryEnd, slider);
    }
    EXPECT_TRUE(colourNear(target.getPixelAt(20, 20), juce::Colour(0xFF9FD167), 0));
    EXPECT_EQ(target.getPixelAt(20, 20).getAlpha(), 255);
    // This pixel lies about 26 pixels from the centre, beyond the radius of 20, so a filled square
    // would fail here.
    EXPECT_EQ(target.getPixelAt(1, 1).getAlpha(), 0); // outside the ellipse
}

TEST(ImageToggle, ShowsTheFrameForEachStateAndStripLength)
{
    struct Case
    {
        int frames;
        bool vertical;
        // Expected frame numbers. Each equals on + down, capped at the last frame: pressed while
        // on is 2 with three frames but 1 with two.
        int off, on, offDown, onDown;
    };
    const Case cases[] = {
        {2, false, 0, 1, 1, 1},
        {3, false, 0, 1, 1, 2},
        {2, true, 0, 1, 1, 1},
        {3, true, 0, 1, 1, 2},
    };
    for (const auto& c : cases)
    {
        Editor::ImageToggleButton button;
        // Twice the frame size, so the chosen frame has to be scaled up to fill the button. If the
        // whole strip were stretched instead, the middle pixel would show frame 1 even in the off
        // state.
        button.setBounds(0, 0, 2 * cell, 2 * cell);
        // The direction is not passed, only the count, so the button has to tell it from the
        // image: two frames make 8 x 4 pixels side by side and 4 x 8 stacked.
        button.setStrip(numberedStrip(c.frames, c.vertical), c.frames);
        const auto frameShown = [&](bool on, bool down)
        { return paintToggle(button, on, down).getPixelAt(cell, cell).getRed(); };
        SCOPED_TRACE(testing::Message() << c.frames << " frames, vertical " << c.vertical);
        EXPECT_EQ(frameShown(false, false), c.off);
        EXPECT_EQ(frameShown(true, false), c.on);
        EXPECT_EQ(frameShown(false, true), c.offDown);
        EXPECT_EQ(frameShown(true, true), c.onDown);
    }
}

TEST(ImageToggle, ShortStripsStretchTheWholeImageInEveryState)
{
    // Left half red, right half blue: a stretched whole image keeps both halves.
    juce::Image image(juce::Image::ARGB, 2, 1, true);
    image.setPixelAt(0, 0, juce::Colours::red);
    image.setPixelAt(1, 0, juce::Colours::blue);

    // Neither count offers a second frame to switch to, so all four states must give the same
    // picture.
    for (int frames : {0, 1})
    {
        Editor::ImageToggleButton button;
        button.setBounds(0, 0, 40, 20);
        button.setStrip(image, frames);
        for (bool on : {false, true})
            for (bool down : {false, true})
            {
                const auto shot = paintToggle(button, on, down);
                // The colours meet at x = 20, so samples near the outer edges avoid the blended
                // middle. On failure the message runs the digits together: 110 means one frame,
                // on, not pressed.
                EXPECT_TRUE(colourNear(shot.getPixelAt(2, 10), juce::Colours::red)) << frames << on << down;
                EXPECT_TRUE(colourNear(shot.getPixelAt(37, 10), juce::Colours::blue)) << frames << on << down;
            }
    }
}

TEST(ImageToggle, WithoutAStripDrawsLikeAPlainToggleButton)
{
    for (bool on : {false, true})
    {
        // No setStrip call here, which is what selects the fallback. Comparing with a live
        // ToggleButton avoids fixing the framework's own drawing in this test.
        Editor::ImageToggleButton custom;
        juce::ToggleButton plain;
        custom.setBounds(0, 0, 30, 24);
        plain.setBounds(0, 0, 30, 24);
        plain.setVisible(true);
        plain.setToggleState(on, juce::dontSendNotification);

        const auto expected = plain.createComponentSnapshot(plain.getLocalBounds(), true, 1.0f);
        const auto actual = paintToggle(custom, on, false);
        int differing = 0, drawn = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 30; ++x)
            {
                differing += expected.getPixelAt(x, y) != actual.getPixelAt(x, y) ? 1 : 0;
                drawn += actual.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
            }
        EXPECT_EQ(differing, 0);
        // Two blank pictures would also have no differing pixels, so the comparison counts only if
        // something was drawn.
        EXPECT_GT(drawn, 20); // the framework's tick box really is there
    }
}

TEST(OutlineKnob, AtMidRangePointsStraightUpWithTheLeftHalfLit)
{
    Editor::OutlineKnobLookAndFeel lookAndFeel;
    juce::Slider slider;
    constexpr int size = 112;
    juce::Image target(juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g(target);
        lookAndFeel.drawRotarySlider(g, 0, 0, size, size, 0.5f, rotaryStart, rotaryEnd, slider);
    }
    // With size 112 the centre is 56 and r is 48.16, which puts the pointer sample at y = 36,
    // inside the stretch from about 25 to 47. The value arc covers 1.25 pi to 2 pi and so passes 9
    // o'clock (1.5 pi); 3 o'clock (2.5 pi) is left to the track.
    const float c = size * 0.5f;
    const float r = 0.43f * size;
    const juce::Colour green(0xFF9FD167), grey(0xFFA6A6A6);

    // Pointer: from 0.18 r to 0.65 r above the centre, and nowhere beside it.
    const int pointerY = static_cast<int>(c - 0.4f * r);
    EXPECT_TRUE(colourNear(target.getPixelAt(static_cast<int>(c), pointerY), green, 8));
    // Offsets of -5 and +4 are symmetric: the pixel centres are 51.5 and 60.5, each 4.5 from the
    // middle. The wider tolerance makes these checks stricter, as even a roughly green pixel fails
    // them.
    EXPECT_FALSE(colourNear(target.getPixelAt(static_cast<int>(c) - 5, pointerY), green, 40));
    EXPECT_FALSE(colourNear(target.getPixelAt(static_cast<int>(c) + 4, pointerY), green, 40));

    // Value arc over the left half (9 o'clock), bare track on the right (3 o'clock).
    EXPECT_TRUE(colourNear(target.getPixelAt(static_cast<int>(c - r), static_cast<int>(c)), green, 8));
    EXPECT_TRUE(colourNear(target.getPixelAt(static_cast<int>(c + r), static_cast<int>(c)), grey, 8));
    // The track leaves the bottom open between 4:30 and 7:30.
    EXPECT_EQ(target.getPixelAt(static_cast<int>(c), static_cast<int>(c + r)).getAlpha(), 0);
}

// The look-and-feel is what the editor's top knobs use, set up by configureTopKnob.
TEST_F(EditorFixture, TopKnobsUseTheFullRotaryRange)
{
    // Relies on the first entry of controls() being one of the top knobs.
    const auto& knob = *dynamic_cast<juce::Slider*>(EditorTestAccess::controls(*editor)[0].second);
    const auto rotary = knob.getRotaryParameters();
    EXPECT_NEAR(rotary.startAngleRadians, 1.25 * juce::MathConstants<double>::pi, 1e-6);
    EXPECT_NEAR(rotary.endAngleRadians, 2.75 * juce::MathConstants<double>::pi, 1e-6);
    // Keeps a drag from jumping between minimum and maximum across the open gap at the bottom.
    EXPECT_TRUE(rotary.stopAtEnd);
    EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    // The cast on a pointer yields null for another look-and-feel, so this checks which class is
    // attached to the knob.
    EXPECT_NE(dynamic_cast<Editor::OutlineKnobLookAndFeel*>(&knob.getLookAndFeel()), nullptr);
    EXPECT_NE(
        dynamic_cast<Editor::FilmStripLookAndFeel*>(&EditorTestAccess::inputKnob(*editor).getLookAndFeel()),
        nullptr);
}

TEST(ProfileComboLook, PopupItemsHaveFixedHeightsAndAMinimumWidth)
{
    Editor::ProfileComboLookAndFeel lookAndFeel;
    int width = 0, height = 0;
    // A single letter is far narrower than 96, so the minimum decides the width. The standard
    // height passed in is 0, and the result must still be 18.
    lookAndFeel.getIdealPopupMenuItemSize("A", false, 0, width, height);
    EXPECT_EQ(height, 18);
    EXPECT_GE(width, 96);
    // A separator has no text. The variables are reused, so the 4 must replace the 18 left by the
    // first call.
    lookAndFeel.getIdealPopupMenuItemSize({}, true, 0, width, height);
    EXPECT_EQ(height, 4);
    // The menu keeps its own size however far the editor is scaled, in line with the fixed heights
    // above.
    EXPECT_FALSE(lookAndFeel.shouldPopupMenuScaleWithTargetComponent({}));
    EXPECT_FLOAT_EQ(lookAndFeel.getPopupMenuFont().getHeight(), 13.0f);
}
