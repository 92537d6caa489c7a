/*
 * Styles the bubble that shows a slider's value: a rounded box with a faint outline, placed above
 * or below the slider, with its text in a chosen typeface. setBubbleTypeface stores the typeface
 * and height, and getSliderPopupFont reads them when a font is asked for, so they should be set
 * before a bubble opens.
 */
#include "../PluginEditor.h"

CobblewortAudioProcessorEditor::ValueBubbleLookAndFeel::ValueBubbleLookAndFeel()
{
    // The slider's value bubble draws its text in the tooltip text colour.
    setColour(juce::TooltipWindow::textColourId, juce::Colour(bubbleText));
}

void CobblewortAudioProcessorEditor::ValueBubbleLookAndFeel::setBubbleTypeface(juce::Typeface::Ptr typeface,
                                                                               float height)
{
    bubbleTypeface = std::move(typeface);
    bubbleHeight = height;
}

void CobblewortAudioProcessorEditor::ValueBubbleLookAndFeel::drawBubble(juce::Graphics& g,
                                                                        juce::BubbleComponent&,
                                                                        const juce::Point<float>&,
                                                                        const juce::Rectangle<float>& body)
{
    g.setColour(juce::Colour(bubbleFill));
    g.fillRoundedRectangle(body, 4.0f);
    g.setColour(juce::Colour(bubbleText).withAlpha(0.35f));
    // Half a pixel in on each side keeps the one-pixel outline inside the body.
    g.drawRoundedRectangle(body.reduced(0.5f), 4.0f, 1.0f);
}

juce::Font CobblewortAudioProcessorEditor::ValueBubbleLookAndFeel::getSliderPopupFont(juce::Slider&)
{
    // Until a typeface is set, the default font is used at bubbleHeight.
    if (bubbleTypeface != nullptr)
        return juce::Font(bubbleTypeface).withHeight(bubbleHeight);
    return juce::Font(bubbleHeight);
}

int CobblewortAudioProcessorEditor::ValueBubbleLookAndFeel::getSliderPopupPlacement(juce::Slider&)
{
    return juce::BubbleComponent::above | juce::BubbleComponent::below;
}
