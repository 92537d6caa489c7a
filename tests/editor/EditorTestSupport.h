/*
 * Gives the editor tests access to private editor members, a fresh processor and editor for each
 * test, and helpers for clicks and colours. A test drives the editor through the static
 * forwarders, which keep no state of their own, or through a simulated click, then reads members
 * back or renders the panel and compares pixels. The editor is built on a reference to the
 * processor, so the processor is created first and destroyed last.
 */
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "PluginProcessor.h"

// Reaches the editor's private parts for the tests (declared a friend by the editor).
class EditorTestAccess
{
  public:
    using Editor = CobblewortAudioProcessorEditor;

    static float scale(const Editor& e) { return e.scale; }
    static int offsetX(const Editor& e) { return e.offsetX; }
    static int offsetY(const Editor& e) { return e.offsetY; }

    // Every placed control, in layout order, with its name.
    static std::vector<std::pair<const char*, juce::Component*>> controls(Editor& e)
    {
        // The names are lookup keys: the layout test finds each one in its table of design
        // rectangles, and the knob test picks sliders by them, so a new or renamed entry must be
        // matched there. The pointers refer to members of the editor and die with it.
        return {{"toneKnob", &e.toneKnob},
                {"midKnob", &e.midKnob},
                {"shapeKnob", &e.shapeKnob},
                {"inputKnob", &e.inputKnob},
                {"gateThresholdKnob", &e.gateThresholdKnob},
                {"tightKnob", &e.tightKnob},
                {"outputKnob", &e.outputKnob},
                {"pedalAMixKnob", &e.pedals[0].mixKnob},
                {"pedalBMixKnob", &e.pedals[1].mixKnob},
                {"pedalAPrevButton", &e.pedals[0].prevButton},
                {"pedalANextButton", &e.pedals[0].nextButton},
                {"pedalBPrevButton", &e.pedals[1].prevButton},
                {"pedalBNextButton", &e.pedals[1].nextButton},
                {"pedalAFootswitch", &e.pedals[0].footswitch},
                {"pedalBFootswitch", &e.pedals[1].footswitch},
                {"pedalALamp", &e.pedals[0].lamp},
                {"pedalBLamp", &e.pedals[1].lamp},
                {"infoButton", &e.infoButton},
                {"pedalAProfileBox", &e.pedals[0].profileBox},
                {"pedalBProfileBox", &e.pedals[1].profileBox}};
    }

    static juce::Slider& inputKnob(Editor& e) { return e.inputKnob; }
    static juce::Button& pedalAFootswitch(Editor& e) { return e.pedals[0].footswitch; }
    static juce::Button& pedalALamp(Editor& e) { return e.pedals[0].lamp; }
    static juce::Button& pedalAPrevButton(Editor& e) { return e.pedals[0].prevButton; }
    static juce::Button& pedalANextButton(Editor& e) { return e.pedals[0].nextButton; }
    static juce::Button& infoButton(Editor& e) { return e.infoButton; }
    static juce::ComboBox& pedalAProfileBox(Editor& e) { return e.pedals[0].profileBox; }
    static juce::ComboBox& pedalBProfileBox(Editor& e) { return e.pedals[1].profileBox; }
    static juce::Component& presetSelector(Editor& e) { return e.presetSelector; }
    // Closes any file dialog a menu item opened, unused.
    static void closeFileChoosers(Editor& e)
    {
        // Both pointers are cleared whichever dialog was opened, so hasFileChooser() is false
        // afterwards. Clearing an empty one does nothing.
        e.captureChooser.reset();
        e.presetChooser.reset();
    }
    static bool hasFileChooser(const Editor& e)
    {
        return e.captureChooser != nullptr || e.presetChooser != nullptr;
    }
    // The menu comes back by value, so a test can walk its items without showing it, then play the
    // user's choice with presetMenuChosen().
    static juce::PopupMenu presetMenu(Editor& e) { return e.presetMenu(); }
    static void presetMenuChosen(Editor& e, int itemId) { e.presetMenuChosen(itemId); }
    static void loadPresetFile(Editor& e, const juce::File& f) { e.loadPresetFile(f); }
    static void savePresetFile(Editor& e, const juce::File& f) { e.savePresetFile(f); }
    static juce::String presetDisplayText(const Editor& e) { return e.presetDisplayText(); }
    static juce::String tooltip(const Editor& e, int pedal) { return e.profileTooltip(pedal); }
    static Editor::AboutOverlay& overlay(Editor& e) { return e.aboutOverlay; }

    static void stepChoice(Editor& e, const juce::String& id, int delta) { e.stepChoice(id, delta); }
    static juce::PopupMenu profileMenu(const Editor& e, int pedal) { return e.profileMenu(pedal); }
    static void profileMenuChosen(Editor& e, int pedal, int itemId) { e.profileMenuChosen(pedal, itemId); }
    static int getProfileIndex(const Editor& e, const juce::String& id) { return e.getProfileIndex(id); }

    static void setDisplayedInput(Editor& e, float peakDb, float rmsDb)
    {
        // Both channels get the same level. This writes the shown value directly, past the fall
        // that tick() applies, so the next render() draws this level, while a later tick moves it
        // again.
        e.displayedInputPeakDb = {peakDb, peakDb};
        e.displayedInputRmsDb = {rmsDb, rmsDb};
    }
    static void setDisplayedOutput(Editor& e, float peakDb, float rmsDb)
    {
        e.displayedOutputPeakDb = {peakDb, peakDb};
        e.displayedOutputRmsDb = {rmsDb, rmsDb};
    }
    // The channel must be 0 or 1; the cast only turns it into an array index.
    static float displayedInputPeak(const Editor& e, int ch) { return e.displayedInputPeakDb[(size_t)ch]; }
    static float displayedInputRms(const Editor& e, int ch) { return e.displayedInputRmsDb[(size_t)ch]; }
    static float displayedOutputPeak(const Editor& e, int ch) { return e.displayedOutputPeakDb[(size_t)ch]; }
    // Tests start their own clock here and add to it, because the RMS fall depends on the time
    // since the last tick. With +100 ms at 40 dB/s, 0 dB becomes -4 dB.
    static double lastTick(const Editor& e) { return e.lastMeterTickMs; }
    static float displayedOutputRms(const Editor& e, int ch) { return e.displayedOutputRmsDb[(size_t)ch]; }
    static bool timerRunning(const Editor& e) { return e.isTimerRunning(); }
    static int timerInterval(const Editor& e) { return e.getTimerInterval(); }
    // Runs one timer step at once, without waiting for the message loop.
    static void timerCallback(Editor& e) { e.timerCallback(); }
    static void configureArrowButton(Editor& e, juce::ImageButton& b, const juce::Image& normal,
                                     const juce::Image& over, const juce::Image& down)
    {
        e.configureArrowButton(b, normal, over, down);
    }

    static const juce::Image& lampArt(const juce::Image& own, const juce::Image& shared)
    {
        // The result may refer to one of the arguments, so when a temporary such as {} is passed,
        // use it within the same expression.
        return Editor::lampArt(own, shared);
    }

    // A default juce::Image is invalid, which sends the next render() to the flat fill. Nothing
    // puts the art back, but the next test gets a new editor.
    static void dropBackground(Editor& e) { e.backgroundImage = {}; }

    static juce::Image loadImageAsset(const Editor& e, const juce::String& name)
    {
        return e.loadImageAsset(name);
    }
    static juce::Typeface::Ptr loadTypefaceAsset(const Editor& e, const juce::String& name)
    {
        return e.loadTypefaceAsset(name);
    }
    static juce::Font getFont(const Editor& e, const juce::Typeface::Ptr& t, float h)
    {
        return e.getFont(t, h);
    }
    static juce::Typeface::Ptr barcade(const Editor& e) { return e.barcadeTypeface; }
};

// A processor with its editor, sized like a host window.
class EditorFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        processor = std::make_unique<CobblewortAudioProcessor>();
        editor = std::make_unique<CobblewortAudioProcessorEditor>(*processor);
        editor->setVisible(true); // a host shows it; hit tests skip hidden components
    }

    void TearDown() override
    {
        // The editor goes first because it was constructed on *processor.
        editor.reset();
        processor.reset();
    }

    // At scale 1.0 one image pixel is one editor pixel, so component bounds can be used directly
    // as image coordinates.
    juce::Image render() { return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f); }

    // Gives the parameter's real value, such as -70 for a threshold in dB, not the 0 to 1
    // position. The id must exist, since an unknown one yields a null pointer.
    float raw(const char* id) const { return processor->parameters.getRawParameterValue(id)->load(); }

    // Declared before the editor, so member destruction, which runs in reverse, also removes the
    // editor first.
    std::unique_ptr<CobblewortAudioProcessor> processor;
    std::unique_ptr<CobblewortAudioProcessorEditor> editor;
};

namespace editor_test
{
// Presses and releases the mouse on whatever component a real click at this point would reach.
inline juce::Component* clickAt(juce::Component& root, juce::Point<int> point)
{
    // Finds the deepest visible component under the point, or root itself where no child is hit; a
    // point outside root gives null.
    auto* target = root.getComponentAt(point);
    if (target == nullptr)
        return nullptr;

    // Mouse events carry positions relative to their target, while the point is given in root's
    // coordinates.
    const auto local = target->getLocalPoint(&root, point).toFloat();
    const auto now = juce::Time::getCurrentTime();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent down(source, local, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                1.0f, 0.0f, 0.0f, 0.0f, 0.0f, target, target, now, local, now, 1, false);
    const juce::MouseEvent up(source, local, juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, target,
                              target, now, local, now, 1, false);
    // The handlers are called directly and finish before clickAt() returns. Both events share one
    // position and time, so they make a single click without a drag.
    target->mouseDown(down);
    target->mouseUp(up);
    return target;
}

inline juce::Point<int> centreOf(const juce::Component& c, const juce::Component& root)
{
    // Bounds are relative to the parent, so the conversion starts from there. An input knob at
    // (166, 186), 128 pixels square, directly inside root gives (230, 250).
    return root.getLocalPoint(c.getParentComponent(), c.getBounds().getCentre());
}

// Colour distance per channel, alpha ignored.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    // The largest single difference counts, not the sum: (10, 20, 30) against (12, 20, 25) gives
    // 5.
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

// The colour an image made at `artScale` pixels per design unit shows at design pixel (x, y) when
// drawn at design size: the mean of the art pixels under it.
inline juce::Colour designPixel(const juce::Image& image, int artScale, int x, int y)
{
    int sum[4] = {};
    for (int dy = 0; dy < artScale; ++dy)
        for (int dx = 0; dx < artScale; ++dx)
        {
            // With artScale 2, design pixel (3, 5) covers art columns 6 to 7 and rows 10 to 11.
            // Reads outside the image give transparent black and would darken the mean.
            const auto c = image.getPixelAt(x * artScale + dx, y * artScale + dy);
            const int v[4] = {c.getAlpha(), c.getRed(), c.getGreen(), c.getBlue()};
            for (int i = 0; i < 4; ++i)
                sum[i] += v[i];
        }
    const int n = artScale * artScale;
    // Adding n / 2 rounds to the nearest value instead of cutting off: a sum of 11 over 4 pixels
    // gives 3, not 2.
    auto mean = [&](int i) { return static_cast<juce::uint8>((sum[i] + n / 2) / n); };
    return juce::Colour::fromRGBA(mean(1), mean(2), mean(3), mean(0));
}

// The tolerance is inclusive and applies to each channel, so 0 demands equal red, green and blue.
// Alpha is ignored, so a transparent black pixel passes as black. The result also works as a plain
// condition, and a failure prints both colours.
inline ::testing::AssertionResult colourNear(juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    if (colourDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "colour " << actual.toDisplayString(true) << " is not near " << expected.toDisplayString(true);
}
} // namespace editor_test
