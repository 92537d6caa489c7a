#pragma once

#include <array>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "PluginProcessor.h"

// The GRITLANTERN window: a bitmap panel drawn for 1000 x 800 design pixels and scaled as a whole
// between 750 x 600 and 2000 x 1600. Children are framework controls whose drawing is replaced by
// the nested look-and-feels below; the editor paints the panel, the meters and the profile names.
class CobblewortAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::FileDragAndDropTarget,
                                       private juce::Timer
{
  public:
    //==========================================================================
    // What every knob shares: the value bubble shown while a knob is dragged or hovered, a dark
    // rounded box in the panel's font (source/editor/ValueBubbleLookAndFeel.cpp).
    class ValueBubbleLookAndFeel : public juce::LookAndFeel_V4
    {
      public:
        ValueBubbleLookAndFeel();
        void setBubbleTypeface(juce::Typeface::Ptr typeface, float height);
        void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                        const juce::Rectangle<float>& body) override;
        juce::Font getSliderPopupFont(juce::Slider&) override;
        int getSliderPopupPlacement(juce::Slider&) override;

        static constexpr juce::uint32 bubbleFill = 0xE0101114;
        static constexpr juce::uint32 bubbleText = 0xFFE8E2D0;

      private:
        juce::Typeface::Ptr bubbleTypeface;
        float bubbleHeight = 14.0f;
    };

    // Knob drawn from a vertical film strip of equal frames (source/editor/FilmStripLookAndFeel.cpp).
    class FilmStripLookAndFeel : public ValueBubbleLookAndFeel
    {
      public:
        void setImage(juce::Image image, int frames);
        void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

      private:
        juce::Image stripImage;
        int numFrames = 1;
    };

    // Small vector knob with a track arc, value arc, ring and pointer (OutlineKnobLookAndFeel.cpp).
    class OutlineKnobLookAndFeel : public ValueBubbleLookAndFeel
    {
      public:
        void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    // Invisible profile selector: the editor paints the name, the box only opens the list.
    class ProfileComboLookAndFeel : public juce::LookAndFeel_V4
    {
      public:
        ProfileComboLookAndFeel();
        void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                          int buttonW, int buttonH, juce::ComboBox&) override;
        juce::Font getComboBoxFont(juce::ComboBox&) override;
        juce::Font getPopupMenuFont() override;
        void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                       int& idealWidth, int& idealHeight) override;
        bool shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options&) override;
    };

    // The profile selector's box: its list is the editor's menu (the twenty profiles and "Load
    // capture file..."), not the box's own.
    class ProfileBox : public juce::ComboBox
    {
      public:
        std::function<void()> onShowPopup;
        void showPopup() override
        {
            if (onShowPopup)
                onShowPopup();
            else
                juce::ComboBox::showPopup();
        }
    };

    // The preset window's click area: the editor paints the name, a click opens the preset menu
    // (source/editor/PresetMenu.cpp).
    class PresetSelector : public juce::Component, public juce::SettableTooltipClient
    {
      public:
        std::function<void()> onClick;
        void mouseDown(const juce::MouseEvent&) override
        {
            if (onClick)
                onClick();
        }
    };

    // Toggle drawn from a strip of frames, horizontal or vertical (ImageToggleButton.cpp).
    class ImageToggleButton : public juce::ToggleButton
    {
      public:
        void setStrip(juce::Image image, int frames);
        // The frame shown for a toggle state and press, by the strip's frame count.
        static int frameFor(bool on, bool down, int frames) noexcept;

      protected:
        void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

      private:
        juce::Image stripImage;
        int numFrames = 1;
    };

    // Credits card over the dimmed panel; any click closes it, four rows open links (AboutOverlay.cpp).
    class AboutOverlay : public juce::Component
    {
      public:
        AboutOverlay();
        void setAssets(juce::Image image, juce::ReferenceCountedObjectPtr<juce::Typeface> typeface);
        void paint(juce::Graphics&) override;
        void mouseDown(const juce::MouseEvent&) override;

        juce::Rectangle<int> scaledRect(float left, float top, float right, float bottom) const;
        juce::Font getFont(float size) const;

        static juce::StringArray getCreditLines();
        static juce::StringArray getLinkTargets();

        // Opens a link; the browser by default, replaceable so tests open nothing.
        std::function<void(const juce::URL&)> openLink;

      private:
        float fitScale() const;

        juce::Image aboutImage;
        juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;
    };

    //==========================================================================
    explicit CobblewortAudioProcessorEditor(CobblewortAudioProcessor&);
    ~CobblewortAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    juce::Rectangle<int> scaledRect(float left, float top, float right, float bottom) const;
    // The same for a design rectangle given by its position and size (see editor/PanelLayout.h).
    juce::Rectangle<int> scaledRect(const juce::Rectangle<float>& designArea) const;

    // One meter tick at the given time (ms on the high-resolution counter); the timer passes "now".
    void tick(double nowMs);

    // Dropping a .nam file on a pedal's half of the panel loads it as that pedal's capture.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // The pedal menu's item ID for "Load capture file..."; the profiles are 1 to 20.
    static constexpr int loadCaptureItemId = 1000;
    // The preset menu's item IDs: factory presets from 2001, the user's own from 3001.
    static constexpr int firstFactoryPresetItemId = 2001;
    static constexpr int firstUserPresetItemId = 3001;
    static constexpr int savePresetItemId = 4001;
    static constexpr int loadPresetItemId = 4002;
    // How long a pedal's message stays on its display.
    static constexpr juce::uint32 messageMilliseconds = 4000;

    // Meter law: the fraction of a meter's height that a level in dB lights.
    static float meterFraction(float db) noexcept;
    static juce::Colour segmentColour(int segment) noexcept;
    static juce::String readoutText(float leftDb, float rightDb);

  private:
    friend class EditorTestAccess;

    void timerCallback() override;

    void loadImages();
    void loadFonts();
    juce::Image loadImageAsset(const juce::String& fileName) const;
    juce::Typeface::Ptr loadTypefaceAsset(const juce::String& fileName) const;
    juce::File findResourceFile(const juce::String& fileName) const;
    juce::Font getFont(const juce::Typeface::Ptr& typeface, float height) const;

    void configureTopKnob(juce::Slider&);
    void configureSlider(juce::Slider&);
    void configureValueDisplay(juce::Slider&, const juce::String& unit);
    void configureArrowButton(juce::ImageButton&, const juce::Image& normal, const juce::Image& over,
                              const juce::Image& down);
    // A pedal's own lamp art, or the shared lamp when its own is missing.
    static const juce::Image& lampArt(const juce::Image& own, const juce::Image& shared);
    void configureComboBox(juce::ComboBox&);
    void stepChoice(const juce::String& parameterID, int delta);
    juce::PopupMenu profileMenu(int pedal) const;
    void showProfileMenu(int pedal);
    void profileMenuChosen(int pedal, int itemId);
    void chooseCaptureFile(int pedal);
    int getProfileIndex(const juce::String& parameterID) const;
    juce::PopupMenu presetMenu();
    void showPresetMenu();
    void presetMenuChosen(int itemId);
    void choosePresetFileToLoad();
    void choosePresetFileToSave();
    // Opens a file dialog for presets; the chosen file goes to `use`, nothing when cancelled.
    void launchPresetChooser(const juce::String& title, const juce::File& start, int modes,
                             void (CobblewortAudioProcessorEditor::*use)(const juce::File&));
    void loadPresetFile(const juce::File& file);
    void savePresetFile(const juce::File& file);
    // What the preset window shows: the preset's name, marked once edited, or a note for a while.
    juce::String presetDisplayText() const;
    void showPresetNote(const juce::String& text);
    void drawPresetName(juce::Graphics&, juce::Rectangle<int> area) const;
    void toggleAboutOverlay();
    // The pedal names' hover text: a capture's whole name, or what the profile sounds like.
    juce::String profileTooltip(int pedal) const;
    void updateTooltips();

    void drawVerticalMeter(juce::Graphics&, juce::Rectangle<int> area, float peakDb, float rmsDb);
    void drawDbReadout(juce::Graphics&, juce::Rectangle<int> area, float leftDb, float rightDb) const;
    void drawProfileName(juce::Graphics&, int pedal, juce::Rectangle<int> area) const;
    void drawPedalMessage(juce::Graphics&, const juce::String& text, juce::Rectangle<int> area) const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // Declaration order is construction order; destruction runs backwards, so every look-and-feel
    // outlives the controls that draw with it.
    CobblewortAudioProcessor& processor;

    float scale = 1.0f;
    int offsetX = 0;
    int offsetY = 0;

    juce::Image backgroundImage, knobStripImage, pedalToggleImage, lightImage, lightAImage, lightBImage,
        leftArrowImage, leftArrowHoverImage, leftArrowDownImage, rightArrowImage, rightArrowHoverImage,
        rightArrowDownImage, infoImage, infoDownImage, aboutImage;

    juce::Typeface::Ptr robotoTypeface, michromaTypeface, barcadeTypeface;

    FilmStripLookAndFeel filmStripLookAndFeel;
    OutlineKnobLookAndFeel outlineKnobLookAndFeel;
    ProfileComboLookAndFeel profileComboLookAndFeel;

    juce::Slider toneKnob, midKnob, shapeKnob, inputKnob, gateThresholdKnob, tightKnob, outputKnob;
    juce::ImageButton infoButton;

    // One pedal's controls and their attachments (declared after them, so gone first).
    struct PedalControls
    {
        juce::Slider mixKnob;
        ImageToggleButton footswitch, lamp; // one bypass parameter: a click relights the lamp
        juce::ImageButton prevButton, nextButton;
        ProfileBox profileBox;
        std::unique_ptr<SliderAttachment> mixAttachment;
        std::unique_ptr<ButtonAttachment> footswitchAttachment, lampAttachment;
        std::unique_ptr<ComboBoxAttachment> profileAttachment;
    };
    std::array<PedalControls, 2> pedals; // A, B
    std::unique_ptr<juce::FileChooser> captureChooser;

    PresetSelector presetSelector;
    std::unique_ptr<juce::FileChooser> presetChooser;
    juce::Array<juce::File> listedUserPresets; // what the open preset menu lists, by item
    juce::String presetNote;
    juce::uint32 presetNotePostedAt = 0;
    juce::String shownPresetText;

    AboutOverlay aboutOverlay;
    juce::TooltipWindow tooltipWindow{this, 600};

    std::unique_ptr<SliderAttachment> inputAttachment, toneAttachment, midAttachment, shapeAttachment,
        gateThresholdAttachment, tightAttachment, outputAttachment;

    std::array<float, 2> displayedInputPeakDb{-60.0f, -60.0f}, displayedOutputPeakDb{-60.0f, -60.0f},
        displayedInputRmsDb{-60.0f, -60.0f}, displayedOutputRmsDb{-60.0f, -60.0f};
    double lastMeterTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CobblewortAudioProcessorEditor)
};
