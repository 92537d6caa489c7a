// What clicks do: footswitches and lamps, profile stepping with host gestures, the info button,
// and the attachments that carry parameter values into the controls.

#include "EditorTestSupport.h"

using editor_test::centreOf;
using editor_test::clickAt;

namespace
{
// Counts host gestures and value changes of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};
} // namespace

TEST_F(EditorFixture, FootswitchTogglesBypassAndTheLampFollows)
{
    auto& footswitch = EditorTestAccess::pedalAFootswitch(*editor);
    auto& lamp = EditorTestAccess::pedalALamp(*editor);
    ASSERT_FALSE(lamp.getToggleState());
    ASSERT_LT(raw("pedalABypass"), 0.5f);

    EXPECT_EQ(clickAt(*editor, centreOf(footswitch, *editor)), &footswitch);
    EXPECT_GT(raw("pedalABypass"), 0.5f);
    EXPECT_TRUE(footswitch.getToggleState());
    EXPECT_TRUE(lamp.getToggleState());

    clickAt(*editor, centreOf(footswitch, *editor));
    EXPECT_LT(raw("pedalABypass"), 0.5f);
    EXPECT_FALSE(lamp.getToggleState());

    // The lamp lights from the bypass parameter whichever way it changes.
    processor->parameters.getParameter("pedalABypass")->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(lamp.getToggleState());
}

TEST_F(EditorFixture, LampIgnoresClicks)
{
    auto& lamp = EditorTestAccess::pedalALamp(*editor);
    const float before = raw("pedalABypass");
    auto* reached = clickAt(*editor, centreOf(lamp, *editor));
    EXPECT_NE(reached, &lamp);
    EXPECT_EQ(reached, editor.get()); // nothing but the panel lies under the lamp
    EXPECT_EQ(raw("pedalABypass"), before);
    EXPECT_FALSE(lamp.getToggleState());
}

TEST_F(EditorFixture, ArrowsStepTheProfileWrappingWithOneGesturePerStep)
{
    auto& parameter = *processor->parameters.getParameter("pedalAProfile");
    parameter.setValueNotifyingHost(1.0f); // profile 19
    ASSERT_EQ(EditorTestAccess::getProfileIndex(*editor, "pedalAProfile"), 19);

    GestureCounter counter(parameter);
    auto& next = EditorTestAccess::pedalANextButton(*editor);
    auto& prev = EditorTestAccess::pedalAPrevButton(*editor);

    EXPECT_EQ(clickAt(*editor, centreOf(next, *editor)), &next);
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), 0.0f);
    EXPECT_EQ(counter.begins, 1);
    EXPECT_EQ(counter.ends, 1);
    EXPECT_EQ(counter.changes, 1);

    clickAt(*editor, centreOf(prev, *editor));
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), 19.0f);
    EXPECT_EQ(counter.begins, 2);
    EXPECT_EQ(counter.ends, 2);

    clickAt(*editor, centreOf(prev, *editor));
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), 18.0f);

    // Pedal B is untouched, and the combo box shows the stepped profile (item ID = index + 1).
    EXPECT_FLOAT_EQ(raw("pedalBProfile"), static_cast<float>(CobblewortAudioProcessor::defaultPedalBProfile));
    EXPECT_EQ(EditorTestAccess::pedalAProfileBox(*editor).getSelectedId(), 19);
}

TEST_F(EditorFixture, UnknownProfileParameterIsIgnored)
{
    EditorTestAccess::stepChoice(*editor, "noSuchParameter", +1);
    EXPECT_EQ(EditorTestAccess::getProfileIndex(*editor, "noSuchParameter"), 0);
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), static_cast<float>(CobblewortAudioProcessor::defaultPedalAProfile));
}

TEST_F(EditorFixture, ProfileBoxesListEveryProfileAndFollowTheParameter)
{
    auto& box = EditorTestAccess::pedalAProfileBox(*editor);
    const auto names = CobblewortAudioProcessor::getProfileNames();
    ASSERT_EQ(box.getNumItems(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(box.getItemId(i), i + 1);
        EXPECT_EQ(box.getItemText(i), names[i]);
    }

    box.setSelectedId(8, juce::sendNotificationSync); // picking an item selects that profile
    EXPECT_FLOAT_EQ(raw("pedalAProfile"), 7.0f);
}

TEST_F(EditorFixture, ReopenedEditorShowsTheCurrentParameterValues)
{
    processor->parameters.getParameter("pedalAProfile")->setValueNotifyingHost(5.0f / 19.0f);
    processor->parameters.getParameter("input")->setValueNotifyingHost(0.75f);
    editor = std::make_unique<CobblewortAudioProcessorEditor>(*processor);
    EXPECT_EQ(EditorTestAccess::pedalAProfileBox(*editor).getSelectedId(), 6);
    EXPECT_NEAR(EditorTestAccess::inputKnob(*editor).getValue(), 12.0, 1e-3);
    EXPECT_FALSE(EditorTestAccess::overlay(*editor).isVisible());
}

TEST_F(EditorFixture, InfoButtonOpensTheOverlayOverEveryControl)
{
    auto& overlay = EditorTestAccess::overlay(*editor);
    ASSERT_FALSE(overlay.isVisible());

    auto& info = EditorTestAccess::infoButton(*editor);
    EXPECT_EQ(clickAt(*editor, centreOf(info, *editor)), &info);
    EXPECT_TRUE(overlay.isVisible());

    // While shown it takes every click: no control beneath can be reached.
    for (const auto& [name, control] : EditorTestAccess::controls(*editor))
        EXPECT_EQ(editor->getComponentAt(centreOf(*control, *editor)), &overlay) << name;

    // A resize keeps it over the whole window and in front.
    editor->setSize(1500, 1200);
    EXPECT_EQ(overlay.getBounds(), editor->getLocalBounds());
    EXPECT_EQ(editor->getComponentAt(centreOf(info, *editor)), &overlay);

    // A click on the overlay closes it, and the footswitch under that point is untouched.
    overlay.openLink = [](const juce::URL&) {};
    const float bypass = raw("pedalABypass");
    EXPECT_EQ(clickAt(*editor, centreOf(EditorTestAccess::pedalAFootswitch(*editor), *editor)), &overlay);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(raw("pedalABypass"), bypass);
}
