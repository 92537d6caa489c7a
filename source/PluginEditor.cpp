/*
 * Sets up the plug-in window's controls, ties them to the processor's parameters and lays them
 * out. The constructor loads the art and fonts, configures the controls, then creates the
 * attachments, which from then on carry values both ways between control and parameter. resized()
 * stores the scale and offsets that scaledRect() uses to turn design coordinates into window
 * pixels. The arrow buttons bypass the attachments: stepChoice() writes the profile parameter
 * itself, and the profile box follows through its own attachment. The destructor stops the timer
 * before it takes any of this apart.
 */
#include "PluginEditor.h"
#include "ParameterIds.h"

#include <cmath>

#include "editor/DesignMapping.h"
#include "editor/PanelLayout.h"

namespace
{
// Alpha 0: as a control's colour it hides that part, and as an image button's overlay it leaves
// the image untinted.
const juce::Colour transparent{0x00000000};
} // namespace

CobblewortAudioProcessorEditor::CobblewortAudioProcessorEditor(CobblewortAudioProcessor& p)
    : juce::AudioProcessorEditor(p), processor(p)
{
    // An opaque component must paint every pixel of its area, since nothing behind it is drawn
    // first.
    setOpaque(true);

    // Images and fonts come before setSize(), which calls resized() at once, and resized() hands
    // the bubble font to the look-and-feels. The strips and lamp art are also passed on by the
    // lines that follow.
    loadImages();
    loadFonts();
    filmStripLookAndFeel.setImage(knobStripImage, 101);

    setSize(1000, 800);
    setResizable(true, true);
    // 1000 / 800 is 1.25, and both size limits below keep the same ratio, so the panel can reach
    // either limit without changing shape.
    getConstrainer()->setFixedAspectRatio(1.25);
    setResizeLimits(750, 600, 2000, 1600);

    for (auto* knob : {&toneKnob, &midKnob, &shapeKnob})
    {
        configureTopKnob(*knob);
        addAndMakeVisible(*knob);
    }
    for (auto* knob :
         {&inputKnob, &gateThresholdKnob, &tightKnob, &outputKnob, &pedals[0].mixKnob, &pedals[1].mixKnob})
    {
        configureSlider(*knob);
        addAndMakeVisible(*knob);
    }

    // The pointers refer to image members of the editor, not to temporaries, so they stay valid
    // through the loop.
    const juce::Image* lamps[2] = {&lampArt(lightAImage, lightImage), &lampArt(lightBImage, lightImage)};
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        auto& controls = pedals[static_cast<std::size_t>(pedal)];
        controls.footswitch.setStrip(pedalToggleImage, 2);
        controls.lamp.setStrip(*lamps[pedal], 2);
        configureArrowButton(controls.prevButton, leftArrowImage, leftArrowHoverImage, leftArrowDownImage);
        configureArrowButton(controls.nextButton, rightArrowImage, rightArrowHoverImage, rightArrowDownImage);
        // Item IDs start at 1 because a combo box keeps 0 for "nothing selected". The list has to
        // be filled before the profile attachment is made, as the attachment maps the parameter
        // onto the items present.
        controls.profileBox.addItemList(CobblewortAudioProcessor::getProfileNames(), 1);
        configureComboBox(controls.profileBox);

        // The handler replaces the box's own popup, so a click opens the editor's menu for this
        // pedal. The box still holds the items, which its attachment needs to track the parameter.
        controls.profileBox.onShowPopup = [this, pedal] { showProfileMenu(pedal); };
        // The ID points to a constant that lives as long as the program, so the click handlers can
        // keep the bare pointer.
        const auto* profile = parameter_ids::profile[pedal];
        controls.prevButton.onClick = [this, profile] { stepChoice(profile, -1); };
        controls.nextButton.onClick = [this, profile] { stepChoice(profile, +1); };
    }
    for (auto* toggle : {&pedals[0].footswitch, &pedals[1].footswitch, &pedals[0].lamp, &pedals[1].lamp})
    {
        toggle->setButtonText({});
        toggle->setClickingTogglesState(true);
        toggle->setColour(juce::ToggleButton::tickColourId, transparent);
        toggle->setColour(juce::ToggleButton::textColourId, transparent);
        addAndMakeVisible(*toggle);
    }
    // The lamps only show the bypass state; the footswitches change it.
    for (auto& controls : pedals)
        controls.lamp.setInterceptsMouseClicks(false, false);

    // The info button has no hover art of its own, so the normal image serves for both states.
    configureArrowButton(infoButton, infoImage, infoImage, infoDownImage);
    for (auto* button : {&pedals[0].prevButton, &pedals[0].nextButton, &pedals[1].prevButton,
                         &pedals[1].nextButton, &infoButton})
        addAndMakeVisible(*button);
    for (auto& controls : pedals)
        addAndMakeVisible(controls.profileBox);

    infoButton.onClick = [this] { toggleAboutOverlay(); };

    presetSelector.onClick = [this] { showPresetMenu(); };
    presetSelector.setTooltip("Presets: the factory set, your own, save and load");
    presetSelector.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible(presetSelector);

    aboutOverlay.setAssets(aboutImage, robotoTypeface);
    aboutOverlay.setVisible(false);
    aboutOverlay.setBounds(getLocalBounds());
    // addChildComponent() leaves visibility alone, so the overlay stays hidden until
    // toggleAboutOverlay() shows it.
    addChildComponent(aboutOverlay); // added last, so it lies above every other child

    // Each attachment sets its control to the parameter's current value when it is created, so the
    // controls are configured by now. The attachments keep references to their controls and must
    // be destroyed before them.
    auto& state = processor.parameters;
    toneAttachment = std::make_unique<SliderAttachment>(state, parameter_ids::tone, toneKnob);
    midAttachment = std::make_unique<SliderAttachment>(state, parameter_ids::mid, midKnob);
    shapeAttachment = std::make_unique<SliderAttachment>(state, parameter_ids::shape, shapeKnob);
    inputAttachment = std::make_unique<SliderAttachment>(state, parameter_ids::input, inputKnob);
    gateThresholdAttachment =
        std::make_unique<SliderAttachment>(state, parameter_ids::gateThreshold, gateThresholdKnob);
    tightAttachment = std::make_unique<SliderAttachment>(state, parameter_ids::tight, tightKnob);
    outputAttachment = std::make_unique<SliderAttachment>(state, parameter_ids::output, outputKnob);
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        auto& controls = pedals[static_cast<std::size_t>(pedal)];
        controls.mixAttachment =
            std::make_unique<SliderAttachment>(state, parameter_ids::mix[pedal], controls.mixKnob);
        // Footswitch and lamp attach to the same bypass parameter. A click on the footswitch
        // changes the parameter, and the parameter then switches the lamp, as it also does when
        // the host automates the bypass.
        controls.footswitchAttachment =
            std::make_unique<ButtonAttachment>(state, parameter_ids::bypass[pedal], controls.footswitch);
        controls.lampAttachment =
            std::make_unique<ButtonAttachment>(state, parameter_ids::bypass[pedal], controls.lamp);
        controls.profileAttachment =
            std::make_unique<ComboBoxAttachment>(state, parameter_ids::profile[pedal], controls.profileBox);
    }

    // While a knob is dragged or hovered its value shows in a bubble: the parameter's own text (as
    // the host shows it), and the parameter's label where the text leaves the unit to it.
    const std::pair<juce::Slider*, const char*> knobs[] = {
        {&inputKnob, parameter_ids::input},         {&gateThresholdKnob, parameter_ids::gateThreshold},
        {&outputKnob, parameter_ids::output},       {&midKnob, parameter_ids::mid},
        {&tightKnob, parameter_ids::tight},         {&toneKnob, parameter_ids::tone},
        {&shapeKnob, parameter_ids::shape},         {&pedals[0].mixKnob, parameter_ids::mix[0]},
        {&pedals[1].mixKnob, parameter_ids::mix[1]}};
    // An ID the state does not know gives a null parameter, and that knob simply gets no value
    // bubble.
    for (const auto& [knob, id] : knobs)
        if (const auto* parameter = state.getParameter(id))
            configureValueDisplay(*knob, parameter->getLabel());

    // Taken before the timer starts, so that no tick finds the initial 0 as the time of the last
    // one. At 24 Hz a tick is due about every 42 ms.
    lastMeterTickMs = juce::Time::getMillisecondCounterHiRes();
    startTimerHz(24);
}

CobblewortAudioProcessorEditor::~CobblewortAudioProcessorEditor()
{
    // First, so that no tick can run while the controls are being taken apart.
    stopTimer();

    // The controls let go of the look-and-feels while both still exist. A new knob or box with a
    // custom look-and-feel belongs in these lists too.
    for (auto* knob : {&toneKnob, &midKnob, &shapeKnob, &inputKnob, &pedals[0].mixKnob, &pedals[1].mixKnob,
                       &gateThresholdKnob, &tightKnob, &outputKnob})
        knob->setLookAndFeel(nullptr);
    for (auto& controls : pedals)
        controls.profileBox.setLookAndFeel(nullptr);

    // Last declared first, while every control still exists.
    outputAttachment.reset();
    tightAttachment.reset();
    gateThresholdAttachment.reset();
    shapeAttachment.reset();
    midAttachment.reset();
    toneAttachment.reset();
    inputAttachment.reset();
}

//==============================================================================
juce::Rectangle<int> CobblewortAudioProcessorEditor::scaledRect(float left, float top, float right,
                                                                float bottom) const
{
    // Built from the values the last resized() stored, so a rectangle is out of date after the
    // next resize. Before the first one the scale is 1 and the offsets are 0.
    return gritlantern::DesignMapping{scale, offsetX, offsetY}.map(left, top, right, bottom);
}

juce::Rectangle<int>
CobblewortAudioProcessorEditor::scaledRect(const juce::Rectangle<float>& designArea) const
{
    // The mapping takes edges, so the right and bottom are passed here rather than the width and
    // height.
    return scaledRect(designArea.getX(), designArea.getY(), designArea.getRight(), designArea.getBottom());
}

void CobblewortAudioProcessorEditor::resized()
{
    // The mapping must be stored before anything is placed, because each scaledRect() call below
    // reads it. This also runs from within the constructor, before the children are added, so it
    // may rely only on members and on the fonts already loaded.
    const auto mapping = gritlantern::DesignMapping::forSize(getWidth(), getHeight());
    scale = mapping.scale;
    offsetX = mapping.offsetX;
    offsetY = mapping.offsetY;
    // The casts give both list entries one pointer type, without which the loop's list would not
    // compile. The font height follows the scale: 13 at design size, 26 at double size.
    for (auto* bubbleLook : {static_cast<ValueBubbleLookAndFeel*>(&filmStripLookAndFeel),
                             static_cast<ValueBubbleLookAndFeel*>(&outlineKnobLookAndFeel)})
        bubbleLook->setBubbleTypeface(michromaTypeface, 13.0f * scale);

    namespace layout = gritlantern::layout;
    const std::pair<juce::Component*, const juce::Rectangle<float>&> placements[] = {
        {&toneKnob, layout::toneKnob},          {&midKnob, layout::midKnob},
        {&shapeKnob, layout::shapeKnob},        {&inputKnob, layout::inputKnob},
        {&gateThresholdKnob, layout::gateKnob}, {&tightKnob, layout::tightKnob},
        {&outputKnob, layout::outputKnob},      {&infoButton, layout::infoButton},
        {&presetSelector, layout::presetBar},
    };
    for (const auto& [component, area] : placements)
        component->setBounds(scaledRect(area));
    for (std::size_t pedal = 0; pedal < pedals.size(); ++pedal)
    {
        auto& controls = pedals[pedal];
        const auto& areas = layout::pedals[pedal];
        controls.mixKnob.setBounds(scaledRect(areas.mixKnob));
        controls.prevButton.setBounds(scaledRect(areas.prev));
        controls.nextButton.setBounds(scaledRect(areas.next));
        controls.footswitch.setBounds(scaledRect(areas.footswitch));
        controls.lamp.setBounds(scaledRect(areas.lamp));
        controls.profileBox.setBounds(scaledRect(areas.profileBox));
    }

    // The overlay covers the whole window rather than a mapped design area, so it also covers any
    // margin the offsets leave.
    aboutOverlay.setBounds(getLocalBounds());
    if (aboutOverlay.isVisible())
        aboutOverlay.toFront(false);
}

void CobblewortAudioProcessorEditor::toggleAboutOverlay()
{
    const bool show = !aboutOverlay.isVisible();
    aboutOverlay.setVisible(show);
    // Passing false raises the overlay without taking the keyboard focus.
    if (show)
        aboutOverlay.toFront(false);
}

//==============================================================================
void CobblewortAudioProcessorEditor::configureTopKnob(juce::Slider& slider)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters(gritlantern::layout::knobStartAngle, gritlantern::layout::knobEndAngle, true);
    // A drag of 180 pixels covers the whole range. The knobs set up by configureSlider() keep the
    // framework's default distance.
    slider.setMouseDragSensitivity(180);
    slider.setLookAndFeel(&outlineKnobLookAndFeel);
}

void CobblewortAudioProcessorEditor::configureSlider(juce::Slider& slider)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters(gritlantern::layout::knobStartAngle, gritlantern::layout::knobEndAngle, true);
    slider.setLookAndFeel(&filmStripLookAndFeel);
}

void CobblewortAudioProcessorEditor::configureValueDisplay(juce::Slider& slider, const juce::String& unit)
{
    // The space belongs to the suffix, so a label "dB" gives " dB", and a parameter without a
    // label gets no trailing space.
    slider.setTextValueSuffix(unit.isEmpty() ? juce::String() : " " + unit);
    // Shown on drag and on hover, for 1500 ms after a hover. With the editor as parent the bubble
    // is drawn inside this window instead of in a desktop window of its own.
    slider.setPopupDisplayEnabled(true, true, this, 1500);
}

const juce::Image& CobblewortAudioProcessorEditor::lampArt(const juce::Image& own, const juce::Image& shared)
{
    // Returns one of the two arguments by reference, so both must outlive the result: the
    // constructor takes its address.
    return own.isValid() ? own : shared;
}

void CobblewortAudioProcessorEditor::configureArrowButton(juce::ImageButton& button,
                                                          const juce::Image& normal, const juce::Image& over,
                                                          const juce::Image& down)
{
    // Missing hover or pressed art falls back to the normal image, so the button does not vanish
    // in that state.
    const auto& overImage = over.isValid() ? over : normal;
    const auto& downImage = down.isValid() ? down : normal;
    // The first flag keeps the button from taking the image's size, as resized() sets its bounds.
    // The final 0 makes the whole rectangle clickable, including the image's transparent pixels.
    button.setImages(false, true, true, normal, 1.0f, transparent, overImage, 1.0f, transparent, downImage,
                     1.0f, transparent, 0.0f);
}

void CobblewortAudioProcessorEditor::configureComboBox(juce::ComboBox& box)
{
    box.setLookAndFeel(&profileComboLookAndFeel);
    box.setJustificationType(juce::Justification::centred);
    box.setTextWhenNothingSelected({});
    // Otherwise scrolling with the pointer over the name would switch the profile.
    box.setScrollWheelEnabled(false);

    box.setColour(juce::ComboBox::backgroundColourId, transparent);
    // The editor paints the profile name itself, so the box's own text would show up as a second
    // copy.
    box.setColour(juce::ComboBox::textColourId, transparent);
    box.setColour(juce::ComboBox::outlineColourId, transparent);
    box.setColour(juce::ComboBox::buttonColourId, transparent);
    box.setColour(juce::ComboBox::arrowColourId, juce::Colour(0xBFDC49AE));
    box.setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xFFFFFFFF));
    box.setColour(juce::PopupMenu::textColourId, juce::Colour(0xFF000000));
    box.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xFF0078D7));
    box.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xFFFFFFFF));
}

//==============================================================================
void CobblewortAudioProcessorEditor::stepChoice(const juce::String& parameterID, int delta)
{
    auto* parameter = processor.parameters.getParameter(parameterID);
    if (parameter == nullptr)
        return;

    const int n = CobblewortAudioProcessor::getProfileNames().size();
    // getValue() is normalised from 0 to 1, and n names span n - 1 steps. With 20 names, index 3
    // is stored as 3 / 19, about 0.158, and times 19 gives 3 again. Rounding absorbs the small
    // float error that truncation would turn into 2.
    const int index = gritlantern::roundAway(parameter->getValue() * static_cast<float>(n - 1));
    // Adding n keeps the sum from going negative when stepping back from the first entry. With 20
    // names, index 0 and delta -1 give 19, and index 19 and delta +1 give 0.
    const int next = (delta + n + index) % n;

    // One host gesture per step, so automation records a single change.
    parameter->beginChangeGesture();
    // Notifies the host and the parameter's listeners, so the profile box's attachment follows
    // without being told here.
    parameter->setValueNotifyingHost(static_cast<float>(next) / static_cast<float>(n - 1));
    parameter->endChangeGesture();
    // The name is painted by the editor and not by a child, so the editor has to redraw.
    repaint();
}

int CobblewortAudioProcessorEditor::getProfileIndex(const juce::String& parameterID) const
{
    const int n = CobblewortAudioProcessor::getProfileNames().size();
    // Unlike getValue() in stepChoice(), the raw value is in the parameter's own range and is read
    // as the index directly: 19.0 means entry 19. An unknown ID gives null and counts as the first
    // profile.
    const auto* raw = processor.parameters.getRawParameterValue(parameterID);
    if (raw == nullptr)
        return 0;
    // The clamp keeps the result a valid index into the list of names, whatever the parameter
    // holds.
    return juce::jlimit(0, n - 1, gritlantern::roundAway(raw->load()));
}
