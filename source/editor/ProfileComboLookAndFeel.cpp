#include "../PluginEditor.h"

CobblewortAudioProcessorEditor::ProfileComboLookAndFeel::ProfileComboLookAndFeel()
{
    // The pop-up list takes its colours from the look-and-feel, not from the box: a plain light list.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xFFFFFFFF));
    setColour(juce::PopupMenu::textColourId, juce::Colour(0xFF000000));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xFF0078D7));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xFFFFFFFF));
    // The preset menu's section titles, quieter than its items.
    setColour(juce::PopupMenu::headerTextColourId, juce::Colour(0xFF6E6E6E));
}

void CobblewortAudioProcessorEditor::ProfileComboLookAndFeel::drawComboBox(juce::Graphics&, int, int, bool,
                                                                           int, int, int, int,
                                                                           juce::ComboBox&)
{
    // Invisible: the editor paints the profile name underneath.
}

juce::Font CobblewortAudioProcessorEditor::ProfileComboLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(1.0f);
}

juce::Font CobblewortAudioProcessorEditor::ProfileComboLookAndFeel::getPopupMenuFont()
{
    return juce::Font(13.0f);
}

void CobblewortAudioProcessorEditor::ProfileComboLookAndFeel::getIdealPopupMenuItemSize(
    const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize(text, isSeparator, standardMenuItemHeight, idealWidth,
                                                    idealHeight);
    idealWidth = juce::jmax(idealWidth, 96);
    idealHeight = isSeparator ? 4 : 18;
}

bool CobblewortAudioProcessorEditor::ProfileComboLookAndFeel::shouldPopupMenuScaleWithTargetComponent(
    const juce::PopupMenu::Options&)
{
    return false;
}
