// Scaling and placement: every control at its design rectangle under the window's scale.

#include <cmath>
#include <map>
#include <string>

#include "EditorTestSupport.h"
#include "editor/PanelLayout.h"

using editor_test::colourNear;

namespace
{
namespace layout = gritlantern::layout;

// Each control's design rectangle, from the layout the art is drawn around.
const std::map<std::string, juce::Rectangle<float>> designLayout = {
    {"toneKnob", layout::toneKnob},
    {"midKnob", layout::midKnob},
    {"shapeKnob", layout::shapeKnob},
    {"inputKnob", layout::inputKnob},
    {"gateThresholdKnob", layout::gateKnob},
    {"tightKnob", layout::tightKnob},
    {"outputKnob", layout::outputKnob},
    {"pedalAMixKnob", layout::pedals[0].mixKnob},
    {"pedalBMixKnob", layout::pedals[1].mixKnob},
    {"pedalAPrevButton", layout::pedals[0].prev},
    {"pedalANextButton", layout::pedals[0].next},
    {"pedalBPrevButton", layout::pedals[1].prev},
    {"pedalBNextButton", layout::pedals[1].next},
    {"pedalAFootswitch", layout::pedals[0].footswitch},
    {"pedalBFootswitch", layout::pedals[1].footswitch},
    {"pedalALamp", layout::pedals[0].lamp},
    {"pedalBLamp", layout::pedals[1].lamp},
    {"infoButton", layout::infoButton},
    {"pedalAProfileBox", layout::pedals[0].profileBox},
    {"pedalBProfileBox", layout::pedals[1].profileBox},
};

// Halves away from zero; all design values here are positive.
int roundHalfUp(double v)
{
    // 124.4 gives 124 and 124.5 gives 125. A negative half would go up instead, -0.5 to 0, so
    // inputs must not be negative.
    return static_cast<int>(std::floor(v + 0.5));
}

// A window size with the mapping expected for it. The scale is the smaller of width / 1000 and
// height / 800, and the offsets centre what is left over: 1200 x 800 gives min(1.2, 1.0) = 1 and
// (1200 - 1000) / 2 = 100.
struct SizeCase
{
    int width, height;
    float scale;
    // Whole pixels, rounded down: a width of 1001 leaves one spare pixel, and half of it becomes
    // 0.
    int offsetX, offsetY;
};

// Serves both kinds of test: TEST_P runs once per SizeCase, while a TEST_F has no parameter and
// must not call GetParam().
class EditorLayout : public EditorFixture, public ::testing::WithParamInterface<SizeCase>
{
};
} // namespace

TEST_P(EditorLayout, PlacesEveryControlAtItsScaledDesignRectangle)
{
    const auto c = GetParam();
    // setSize() bypasses the resize constrainer, so sizes off the locked ratio, such as 1001 x
    // 800, are accepted. A changed size lays the controls out before the call returns.
    editor->setSize(c.width, c.height);

    EXPECT_FLOAT_EQ(EditorTestAccess::scale(*editor), c.scale);
    EXPECT_EQ(EditorTestAccess::offsetX(*editor), c.offsetX);
    EXPECT_EQ(EditorTestAccess::offsetY(*editor), c.offsetY);

    const auto controls = EditorTestAccess::controls(*editor);
    // With equal counts and distinct names, the loop covers the whole table; a name missing from
    // it makes at() throw.
    ASSERT_EQ(controls.size(), designLayout.size());
    for (const auto& [name, component] : controls)
    {
        const auto d = designLayout.at(name);
        // Position and size are rounded separately, and the offset is added after rounding.
        const juce::Rectangle<int> expected(
            c.offsetX + roundHalfUp(d.getX() * c.scale), c.offsetY + roundHalfUp(d.getY() * c.scale),
            roundHalfUp(d.getWidth() * c.scale), roundHalfUp(d.getHeight() * c.scale));
        EXPECT_EQ(component->getBounds(), expected) << name;
    }

    // The overlay always covers the whole window, not just the design area.
    EXPECT_EQ(EditorTestAccess::overlay(*editor).getBounds(), editor->getLocalBounds());
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, EditorLayout,
                         ::testing::Values(SizeCase{1000, 800, 1.0f, 0, 0}, SizeCase{750, 600, 0.75f, 0, 0},
                                           SizeCase{1200, 800, 1.0f, 100, 0}, SizeCase{1001, 800, 1.0f, 0, 0},
                                           SizeCase{1000, 900, 1.0f, 0, 50},
                                           SizeCase{2000, 1600, 2.0f, 0, 0}),
                         [](const auto& testInfo) {
                             // Test names must be unique, so no two cases may share a size.
                             return std::to_string(testInfo.param.width) + "x" +
                                    std::to_string(testInfo.param.height);
                         });

TEST_F(EditorLayout, WorkedExamplesRoundHalvesAwayFromZero)
{
    editor->setSize(750, 600);
    // 166 x 0.75 = 124.5 and 186 x 0.75 = 139.5 both round up.
    EXPECT_EQ(EditorTestAccess::inputKnob(*editor).getBounds(), juce::Rectangle<int>(125, 140, 96, 96));
    // 82 x 0.75 = 61.5 rounds to 62.
    EXPECT_EQ(EditorTestAccess::pedalALamp(*editor).getBounds(), juce::Rectangle<int>(302, 314, 73, 62));

    // The height limits the scale to 1, so only x moves: 100 + 166 = 266.
    editor->setSize(1200, 800);
    EXPECT_EQ(EditorTestAccess::inputKnob(*editor).getBounds(), juce::Rectangle<int>(266, 186, 128, 128));
}

TEST_F(EditorLayout, OpensAt1000x800WithAspectLockedResizeLimits)
{
    // The fixture sets no size, so this is the one the editor chose itself.
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 800);
    EXPECT_TRUE(editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // 1000 / 800 = 1.25, and both limits keep that ratio, so the scale runs from 0.75 to 2.
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1.25);
    EXPECT_EQ(constrainer->getMinimumWidth(), 750);
    EXPECT_EQ(constrainer->getMinimumHeight(), 600);
    EXPECT_EQ(constrainer->getMaximumWidth(), 2000);
    EXPECT_EQ(constrainer->getMaximumHeight(), 1600);
}

// The rendered panel follows the same mapping: black bands outside the design area, the
// background and the knob strip inside it.
TEST_P(EditorLayout, RendersThePanelIntoTheDesignArea)
{
    const auto c = GetParam();
    editor->setSize(c.width, c.height);
    const auto image = render();
    // Stops on a wrong size, because a read outside the image gives transparent black, which would
    // pass as a black band.
    ASSERT_EQ(image.getWidth(), c.width);
    ASSERT_EQ(image.getHeight(), c.height);

    if (c.offsetX > 0)
    {
        // Samples the middle of each side band. At 1200 x 800 these are x = 50 and x = 1149, while
        // the design area spans 100 to 1099.
        EXPECT_TRUE(colourNear(image.getPixelAt(c.offsetX / 2, c.height / 2), juce::Colour(0xFF000000), 0));
        EXPECT_TRUE(colourNear(image.getPixelAt(c.width - 1 - c.offsetX / 2, c.height / 3),
                               juce::Colour(0xFF000000), 0));
    }
    if (c.offsetY > 0)
    {
        // At 1000 x 900 this reads y = 25, half way down the 50-pixel band above the design area.
        EXPECT_TRUE(colourNear(image.getPixelAt(c.width / 2, c.offsetY / 2), juce::Colour(0xFF000000), 0));
    }

    // Inside the panel the background is drawn: not the black fill and not the flat fallback.
    const auto panelPixel =
        image.getPixelAt(c.offsetX + roundHalfUp(500 * c.scale), c.offsetY + roundHalfUp(20 * c.scale));
    // With tolerance 0, a difference of one step in a single channel is enough to count as drawn
    // background.
    EXPECT_FALSE(colourNear(panelPixel, juce::Colour(0xFF000000), 0));
    EXPECT_FALSE(colourNear(panelPixel, juce::Colour(0xFF181716), 0));

    // The input knob's centre shows the orange film-strip knob.
    const auto knobBounds = EditorTestAccess::inputKnob(*editor).getBounds();
    // The sample lies an eighth of the knob's height below its centre, 16 pixels for a 128-pixel
    // knob, so it scales with the window.
    const auto knob =
        image.getPixelAt(knobBounds.getCentreX(), knobBounds.getCentreY() + knobBounds.getHeight() / 8);
    // Orange means red well above green and green above blue; a grey pixel, with equal channels,
    // fails both checks.
    EXPECT_GT(knob.getRed(), knob.getGreen() + 40) << knob.toDisplayString(true);
    EXPECT_GT(knob.getGreen(), knob.getBlue()) << knob.toDisplayString(true);
}
