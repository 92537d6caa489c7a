// What the editor paints itself: the panel, four segmented meters, two peak readouts and the two
// profile names; and the timer that feeds the meters with their display ballistics.

#include "../PluginEditor.h"

#include <cmath>

#include "../ParameterIds.h"

#include "DesignMapping.h"
#include "PanelLayout.h"

namespace
{
constexpr int segmentsPerMeter = 30;
constexpr float floorDb = -60.0f;
namespace layout = gritlantern::layout;
const juce::Colour& accentGreen = gritlantern::palette::lime;
const juce::Colour& profileMagenta = gritlantern::palette::magenta;

// The text cut at the end, with an ellipsis, so that it is at most `width` wide in `font`.
juce::String elided(const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat(text) <= width)
        return text;
    const juce::String ellipsis = "...";
    for (int n = text.length() - 1; n > 0; --n)
    {
        const auto cut = text.substring(0, n).trimEnd() + ellipsis;
        if (font.getStringWidthFloat(cut) <= width)
            return cut;
    }
    return ellipsis;
}
} // namespace

float CobblewortAudioProcessorEditor::meterFraction(float db) noexcept
{
    // The lower half spans 48 dB, the upper half the last 12 dB, where a drive pedal lives.
    if (db <= -12.0f)
        return 0.5f * juce::jlimit(0.0f, 1.0f, (db + 60.0f) / 48.0f);
    return 0.5f + 0.5f * juce::jlimit(0.0f, 1.0f, (db + 12.0f) / 12.0f);
}

juce::Colour CobblewortAudioProcessorEditor::segmentColour(int segment) noexcept
{
    const int k = segment - 1;
    return juce::Colour(static_cast<juce::uint8>(72 + 3 * k), static_cast<juce::uint8>(96 + (113 * k) / 29),
                        static_cast<juce::uint8>(45 + 2 * k));
}

juce::String CobblewortAudioProcessorEditor::readoutText(float leftDb, float rightDb)
{
    const float v = juce::jmax(leftDb, rightDb);
    if (v <= -59.95f)
        return "-60dB";
    return juce::String(v, 1) + "dB";
}

//==============================================================================
void CobblewortAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF000000));
    if (backgroundImage.isValid())
    {
        g.setOpacity(1.0f);
        g.drawImage(backgroundImage, scaledRect(0, 0, 1000, 800).toFloat(),
                    juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.fillAll(juce::Colour(0xFF181716));
    }

    drawVerticalMeter(g, scaledRect(layout::meterInL), displayedInputPeakDb[0], displayedInputRmsDb[0]);
    drawVerticalMeter(g, scaledRect(layout::meterInR), displayedInputPeakDb[1], displayedInputRmsDb[1]);
    drawVerticalMeter(g, scaledRect(layout::meterOutL), displayedOutputPeakDb[0], displayedOutputRmsDb[0]);
    drawVerticalMeter(g, scaledRect(layout::meterOutR), displayedOutputPeakDb[1], displayedOutputRmsDb[1]);

    drawDbReadout(g, scaledRect(layout::readoutIn), displayedInputPeakDb[0], displayedInputPeakDb[1]);
    drawDbReadout(g, scaledRect(layout::readoutOut), displayedOutputPeakDb[0], displayedOutputPeakDb[1]);

    for (int pedal = 0; pedal < 2; ++pedal)
        drawProfileName(g, pedal, scaledRect(layout::pedals[pedal].profileName));
    drawPresetName(g, scaledRect(layout::presetName));
}

void CobblewortAudioProcessorEditor::drawVerticalMeter(juce::Graphics& g, juce::Rectangle<int> area,
                                                       float peakDb, float rmsDb)
{
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;

    const float s = scale;
    const float p = meterFraction(peakDb);
    const float r = meterFraction(rmsDb);
    const float x = static_cast<float>(area.getX());
    const float y = static_cast<float>(area.getY());
    const float w = static_cast<float>(area.getWidth());
    const float h = static_cast<float>(area.getHeight());

    // Plate and border keep fixed pixel margins at every scale.
    g.setColour(juce::Colour(0xC7000000));
    g.fillRoundedRectangle(x - 3.0f, y - 3.0f, w + 6.0f, h + 6.0f, 3.0f);
    g.setColour(juce::Colour(0xFF606060));
    g.drawRoundedRectangle(x - 2.5f, y - 2.5f, juce::jmax(w + 5.0f, 0.0f), juce::jmax(h + 5.0f, 0.0f), 3.0f,
                           1.0f);

    const float centreX = static_cast<float>(area.getX() + area.getWidth() / 2);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFB8B8B8), centreX, y, juce::Colour(0xFF707070),
                                           centreX, y + h, false));
    g.fillRect(area);

    const float pitch = h / static_cast<float>(segmentsPerMeter);
    const float gap = juce::jmax(1.35f * s, 1.0f);
    const float segmentHeight = juce::jmax(pitch - gap, 1.0f);
    for (int i = 1; i <= segmentsPerMeter; ++i)
    {
        const float top = y + h - static_cast<float>(i) * pitch + gap / 2.0f;
        if (p + 0.0001f >= static_cast<float>(i) / static_cast<float>(segmentsPerMeter))
        {
            g.setColour(segmentColour(i));
            g.fillRoundedRectangle(x, top, w, segmentHeight, 0.8f);
        }
        else
        {
            g.setColour(juce::Colour(0x38000000));
            g.fillRect(x, top, w, segmentHeight);
        }
    }

    const float rmsY = y + h - r * h;
    const float overhang = static_cast<float>(juce::jmax(static_cast<int>(2.0f * s), 1));
    g.setColour(juce::Colour(0xB8FFFFFF));
    g.drawLine(x - overhang, rmsY, x + w + overhang, rmsY, juce::jmax(s, 1.0f));

    if (p > 0.0f)
    {
        const float peakY = y + h - p * h;
        g.setColour(accentGreen);
        g.drawLine(x, peakY, x + w, peakY, juce::jmax(1.4f * s, 1.0f));
    }
}

void CobblewortAudioProcessorEditor::drawDbReadout(juce::Graphics& g, juce::Rectangle<int> area, float leftDb,
                                                   float rightDb) const
{
    const float s = scale;
    const juce::Rectangle<float> box(static_cast<float>(area.getX()) + s,
                                     static_cast<float>(area.getY()) + 4.0f * s,
                                     juce::jmax(static_cast<float>(area.getWidth()) - 2.0f * s, 0.0f),
                                     juce::jmax(static_cast<float>(area.getHeight()) - 8.0f * s, 0.0f));
    g.setColour(juce::Colour(0xAD000000));
    g.fillRoundedRectangle(box, 4.0f * s);
    g.setColour(juce::Colour(0xB8707070));
    g.drawRoundedRectangle(box, 4.0f * s, juce::jmax(s, 1.0f));

    g.setColour(juce::Colour(0xF0FFFFFF));
    g.setFont(getFont(robotoTypeface, 15.0f));
    g.drawFittedText(readoutText(leftDb, rightDb), area, juce::Justification::centred, 1, 0.0f);
}

void CobblewortAudioProcessorEditor::drawProfileName(juce::Graphics& g, int pedal,
                                                     juce::Rectangle<int> area) const
{
    // A refused file's message takes the display for a few seconds, then the name returns.
    const auto message = processor.pedalMessage(pedal);
    if (message.text.isNotEmpty() &&
        juce::Time::getMillisecondCounter() - message.postedAt < messageMilliseconds)
    {
        drawPedalMessage(g, message.text, area);
        return;
    }

    // A capture shows its own name, in the same font and by the same fitting rule; a name too
    // long even then goes on shrinking to 12 points and is cut with an ellipsis, never past the
    // window (the full name is the box's tooltip).
    juce::String text = processor.captureName(pedal);
    const bool capture = text.isNotEmpty();
    if (!capture)
    {
        const auto names = CobblewortAudioProcessor::getProfileNames();
        const int index = getProfileIndex(parameter_ids::profile[pedal]);
        text = juce::isPositiveAndBelow(index, names.size()) ? names[index] : juce::String();
    }

    // Shrink in 1-point steps until the name fills at most 95 % of the width, never below 18 points.
    const float maxWidth = 0.95f * static_cast<float>(area.getWidth());
    const float floorSize = capture ? 12.0f : 18.0f;
    float size = 50.0f;
    auto font = getFont(barcadeTypeface, size);
    while (size > floorSize)
    {
        if (font.getStringWidthFloat(text) <= maxWidth)
            break;
        size -= 1.0f;
        font = getFont(barcadeTypeface, size);
    }
    if (capture)
        text = elided(text, font, maxWidth);

    g.setColour(profileMagenta);
    g.setFont(font);
    g.drawFittedText(text, area, juce::Justification::centred, 1, 0.0f);

    // The chevron says the name opens a list.
    const float s = scale;
    const float cx = static_cast<float>(area.getX() + area.getWidth() / 2);
    const float yTip = static_cast<float>(area.getBottom()) - juce::jmax(4.0f * s, 2.0f);
    const float half = juce::jmax(6.0f * s, 4.0f);
    const float yTop = yTip - juce::jmax(5.0f * s, 3.0f);
    juce::Path chevron;
    chevron.startNewSubPath(cx - half, yTop);
    chevron.lineTo(cx, yTip);
    chevron.lineTo(cx + half, yTop);
    g.strokePath(chevron, juce::PathStrokeType(juce::jmax(1.5f * s, 1.0f), juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

//==============================================================================
void CobblewortAudioProcessorEditor::drawPedalMessage(juce::Graphics& g, const juce::String& text,
                                                      juce::Rectangle<int> area) const
{
    // The value bubbles' dark box and light text: one voice for what the panel tells the user.
    g.setColour(juce::Colour(ValueBubbleLookAndFeel::bubbleFill));
    g.fillRoundedRectangle(area.toFloat(), juce::jmax(4.0f * scale, 2.0f));
    g.setColour(juce::Colour(ValueBubbleLookAndFeel::bubbleText));
    g.setFont(getFont(robotoTypeface, 13.0f)); // getFont scales it with the panel
    g.drawFittedText(text, area.reduced(juce::roundToInt(6.0f * scale), juce::roundToInt(4.0f * scale)),
                     juce::Justification::centred, 4, 0.8f);
}

void CobblewortAudioProcessorEditor::timerCallback()
{
    tick(juce::Time::getMillisecondCounterHiRes());
}

void CobblewortAudioProcessorEditor::tick(double nowMs)
{
    // A stalled message thread advances the RMS fall by at most a quarter second.
    const float dt = static_cast<float>(juce::jlimit(0.0, 0.25, (nowMs - lastMeterTickMs) / 1000.0));
    lastMeterTickMs = nowMs;

    // Peaks hold the highest value since the last take and fall a fixed step per tick.
    const auto followPeak = [](float& displayed, std::atomic<float>& slot)
    {
        const float v = slot.exchange(floorDb);
        displayed = v >= displayed ? v : juce::jmax(displayed - 1.8f, floorDb);
    };
    // RMS falls at 40 dB per second of elapsed time, never below the current level.
    const auto followRms = [dt](float& displayed, const std::atomic<float>& slot)
    {
        const float v = slot.load();
        displayed = v >= displayed ? v : juce::jmax(displayed - 40.0f * dt, v);
    };

    for (size_t ch = 0; ch < 2; ++ch)
        followPeak(displayedInputPeakDb[ch], processor.inputPeakDb[ch]);
    for (size_t ch = 0; ch < 2; ++ch)
        followPeak(displayedOutputPeakDb[ch], processor.outputPeakDb[ch]);
    for (size_t ch = 0; ch < 2; ++ch)
        followRms(displayedInputRmsDb[ch], processor.inputRmsDb[ch]);
    for (size_t ch = 0; ch < 2; ++ch)
        followRms(displayedOutputRmsDb[ch], processor.outputRmsDb[ch]);

    repaint(scaledRect(layout::meterColumnIn));
    repaint(scaledRect(layout::meterColumnOut));
    repaint(scaledRect(layout::pedalDisplays));
    if (const auto preset = presetDisplayText(); preset != shownPresetText)
    {
        shownPresetText = preset;
        repaint(scaledRect(layout::presetName));
    }
    updateTooltips();
}
