/*
 * Builds pairs of functions that turn a parameter's value into text and typed text back into a
 * value. On the way out withSign() rounds the value, the unit is added and fit() shortens the
 * result. On the way in leadingNumber() reads the number, and the unit matters only for a corner
 * frequency. Text without a usable number comes out as 0, apart from "-inf" in decibels.
 */
#include "ParameterText.h"

#include <cmath>
#include <optional>

namespace parameter_text
{
namespace
{
// Rounds first, so that -0.04 shown with one place reads "0.0", not "-0.0" or "+0.0".
juce::String withSign(double value, int decimals, bool showSign)
{
    // With one place the scale is 10: 3.46 becomes 34.6, rounds to 35 and reads 3.5.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0;
    auto text = decimals > 0 ? juce::String(rounded, decimals) : juce::String(static_cast<int>(rounded));
    if (showSign && rounded > 0.0)
        text = "+" + text;
    return text;
}

// Long texts lose their unit's space first, then their tail.
juce::String fit(juce::String text, int maximumLength)
{
    // "-70.0 dB" has 8 characters: a limit of 7 gives "-70.0dB", a limit of 5 gives "-70.0".
    if (maximumLength > 0 && text.length() > maximumLength)
        text = text.removeCharacters(" ");
    if (maximumLength > 0 && text.length() > maximumLength)
        text = text.substring(0, maximumLength);
    return text;
}

// What follows the number, lower-case and without spaces: the unit someone typed, if any.
juce::String unitOf(const juce::String& text)
{
    auto t = text.trim();
    int i = 0;
    while (i < t.length() && (juce::CharacterFunctions::isDigit(t[i]) || t[i] == '.' || t[i] == '+' ||
                              t[i] == '-' || t[i] == 'e' || t[i] == 'E'))
        ++i;
    return t.substring(i).removeCharacters(" ").toLowerCase();
}
} // namespace

std::optional<double> leadingNumber(const juce::String& text)
{
    auto t = text.trim();
    // The test below lets only a digit, a point or a minus through, so the plus that withSign()
    // adds has to go first.
    while (t.startsWithChar('+'))
        t = t.substring(1).trimStart();
    if (t.isEmpty() || !(juce::CharacterFunctions::isDigit(t[0]) || t[0] == '.' || t[0] == '-'))
        return std::nullopt;
    const double value = t.getDoubleValue();
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

Format decibels()
{
    return {[](float value, int maximumLength)
            { return fit(withSign(value, 1, true) + " dB", maximumLength); },
            [](const juce::String& text)
            {
                const auto t = text.trim().toLowerCase();
                // Tested before the number is read, because "-inf" holds no finite number and
                // would come out as 0 dB.
                if (t.startsWith("-inf"))
                    return -1.0e9f; // the range clamps it to its bottom
                return static_cast<float>(leadingNumber(t).value_or(0.0));
            }};
}

Format percentOfOne()
{
    return {[](float value, int maximumLength)
            { return fit(withSign(value * 100.0, 0, false) + " %", maximumLength); },
            [](const juce::String& text)
            { return static_cast<float>(leadingNumber(text).value_or(0.0) / 100.0); }};
}

Format cornerInHz()
{
    return {[](float kHz, int maximumLength)
            {
                // 0.096 kHz becomes 96. Anything below half a hertz rounds to 0 and reads "Off".
                const auto hz = std::lround(static_cast<double>(kHz) * 1000.0);
                return fit(hz <= 0 ? juce::String("Off") : juce::String(hz) + " Hz", maximumLength);
            },
            [](const juce::String& text)
            {
                const auto number = leadingNumber(text);
                if (!number)
                    return 0.0f; // "Off", or nothing a corner can be
                // "0.2 kHz" stays 0.2, while "96" and "96 Hz" are both divided down to 0.096.
                const bool kilo = unitOf(text).startsWith("k");
                return static_cast<float>(kilo ? *number : *number / 1000.0);
            }};
}

Format number(int decimals, bool showSign)
{
    // Captured by value, since the function outlives this call.
    return {[decimals, showSign](float value, int maximumLength)
            { return fit(withSign(value, decimals, showSign), maximumLength); },
            [](const juce::String& text) { return static_cast<float>(leadingNumber(text).value_or(0.0)); }};
}
} // namespace parameter_text
