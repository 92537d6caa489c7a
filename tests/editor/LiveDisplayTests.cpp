// What keeps the panel alive and readable: the meter timer and its channels, the value bubbles of
// the knobs, the fallbacks for missing art, embedded assets before any file on disk.

#include "EditorTestSupport.h"

using Access = EditorTestAccess;

TEST_F(EditorFixture, MeterTimerRunsAt24HzAndEachSlotReachesItsOwnMeter)
{
    EXPECT_TRUE(Access::timerRunning(*editor));
    EXPECT_EQ(Access::timerInterval(*editor), 1000 / 24);

    // Distinct values in every slot: a swap of input and output, or of left and right, shows.
    processor->inputPeakDb[0] = -30.0f;
    processor->inputPeakDb[1] = -20.0f;
    processor->outputPeakDb[0] = -12.0f;
    processor->outputPeakDb[1] = -6.0f;
    processor->inputRmsDb[0] = -40.0f;
    processor->inputRmsDb[1] = -35.0f;
    processor->outputRmsDb[0] = -24.0f;
    processor->outputRmsDb[1] = -18.0f;
    Access::timerCallback(*editor);

    EXPECT_FLOAT_EQ(Access::displayedInputPeak(*editor, 0), -30.0f);
    EXPECT_FLOAT_EQ(Access::displayedInputPeak(*editor, 1), -20.0f);
    EXPECT_FLOAT_EQ(Access::displayedOutputPeak(*editor, 0), -12.0f);
    EXPECT_FLOAT_EQ(Access::displayedOutputPeak(*editor, 1), -6.0f);
    EXPECT_FLOAT_EQ(Access::displayedInputRms(*editor, 0), -40.0f);
    EXPECT_FLOAT_EQ(Access::displayedInputRms(*editor, 1), -35.0f);
    EXPECT_FLOAT_EQ(Access::displayedOutputRms(*editor, 0), -24.0f);
    EXPECT_FLOAT_EQ(Access::displayedOutputRms(*editor, 1), -18.0f);
}

TEST_F(EditorFixture, KnobsShowTheirValueWithItsUnitInADarkBubble)
{
    // What a guitarist reads in each knob's bubble: the host's text for the value, with the
    // parameter's label where the text leaves the unit to it.
    const struct
    {
        const char* knob;
        const char* id;
        float value;
        const char* shown;
    } knobs[] = {{"inputKnob", "input", 3.5f, "+3.5 dB"},
                 {"gateThresholdKnob", "gateThreshold", -70.0f, "-70.0 dB"},
                 {"outputKnob", "output", 0.0f, "0.0 dB"},
                 {"midKnob", "mid", 2.0f, "+2.0 dB"},
                 {"tightKnob", "tight", 0.096f, "96 Hz"},
                 {"tightKnob", "tight", 0.0f, "Off"},
                 {"toneKnob", "tone", -20.0f, "-20 %"},
                 {"shapeKnob", "shape", 1.0f, "1.00 Q"},
                 {"pedalAMixKnob", "pedalAMix", 0.34f, "34 %"},
                 {"pedalBMixKnob", "pedalBMix", 1.0f, "100 %"}};
    for (const auto& k : knobs)
    {
        juce::Slider* slider = nullptr;
        for (const auto& [name, component] : Access::controls(*editor))
            if (juce::String(name) == k.knob)
                slider = dynamic_cast<juce::Slider*>(component);
        ASSERT_NE(slider, nullptr) << k.knob;
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(processor->parameters.getParameter(k.id));
        ASSERT_NE(param, nullptr) << k.id;
        param->setValueNotifyingHost(param->convertTo0to1(k.value));
        EXPECT_EQ(slider->getTextFromValue(slider->getValue()), k.shown) << k.knob;
        // Typing what the bubble shows sets the same value.
        EXPECT_NEAR(slider->getValueFromText(k.shown), k.value, 1e-3) << k.knob;
    }

    // Pressing a knob opens its bubble on the panel, drawn dark with light text.
    auto& input = Access::inputKnob(*editor);
    const auto centre = editor_test::centreOf(input, *editor);
    const auto now = juce::Time::getCurrentTime();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto local = input.getLocalPoint(editor.get(), centre).toFloat();
    input.mouseDown(juce::MouseEvent(source, local,
                                     juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                                     0.0f, 0.0f, 0.0f, &input, &input, now, local, now, 1, false));
    auto* bubble = input.getCurrentPopupDisplay();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->getParentComponent(), editor.get());
    const auto image = bubble->createComponentSnapshot(bubble->getLocalBounds(), true, 1.0f);
    int dark = 0, light = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            dark += c.getAlpha() > 200 && c.getBrightness() < 0.15f;
            light += c.getAlpha() > 100 && c.getBrightness() > 0.7f;
        }
    // The box fills a good part of the bubble's bounds (which leave room for placement).
    EXPECT_GT(dark, image.getWidth() * image.getHeight() / 8);
    EXPECT_GT(light, 20); // the text
}

TEST_F(EditorFixture, ProfileBoxIgnoresTheMouseWheel)
{
    // Scrolling over the panel must never swap a model.
    auto& box = Access::pedalAProfileBox(*editor);
    const float before = raw("pedalAProfile");
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -1.0f;
    const auto now = juce::Time::getCurrentTime();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event(source, {5.0f, 5.0f}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &box, &box, now,
                                 {5.0f, 5.0f}, now, 0, false);
    for (int i = 0; i < 5; ++i)
        box.mouseWheelMove(event, wheel);
    EXPECT_EQ(raw("pedalAProfile"), before);
}

TEST_F(EditorFixture, ArrowsWithoutHoverOrPressedArtUseTheirNormalImage)
{
    juce::Image normal(juce::Image::ARGB, 8, 8, true);
    normal.clear(normal.getBounds(), juce::Colours::red);
    juce::ImageButton arrow;
    Access::configureArrowButton(*editor, arrow, normal, {}, {});
    ASSERT_NE(arrow.getNormalImage().isValid(), false);
    EXPECT_EQ(arrow.getOverImage().getPixelAt(1, 1), juce::Colours::red);
    EXPECT_EQ(arrow.getDownImage().getPixelAt(1, 1), juce::Colours::red);
}

TEST_F(EditorFixture, LampsUseTheirOwnArtAndTheSharedLampWithoutIt)
{
    juce::Image own(juce::Image::ARGB, 8, 8, true), shared(juce::Image::ARGB, 8, 8, true);
    own.clear(own.getBounds(), juce::Colours::red);
    shared.clear(shared.getBounds(), juce::Colours::green);
    EXPECT_EQ(Access::lampArt(own, shared).getPixelAt(1, 1), juce::Colours::red);
    EXPECT_EQ(Access::lampArt({}, shared).getPixelAt(1, 1), juce::Colours::green);
}
