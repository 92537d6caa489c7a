#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

// How a parameter's value reads, in the host's parameter list and in the knobs' value bubbles, and
// how typed text turns back into a value. Values read as a guitarist reads them ("+3.5 dB",
// "34 %", "96 Hz"), and whatever is shown is accepted back, with or without its unit.
namespace parameter_text
{
struct Format
{
    // The host may ask for a short text; 0 means any length.
    std::function<juce::String(float value, int maximumLength)> toText;
    std::function<float(const juce::String& text)> fromText;
};

// A level in dB with its sign: "+3.5 dB", "0.0 dB", "-70.0 dB".
Format decibels();
// A share from 0 to 1 shown in percent: "34 %". A bare number is taken as percent.
Format percentOfOne();
// A high-pass corner kept in kHz, shown in Hz: "Off" at 0, "96 Hz". A bare number is Hz;
// "0.2 kHz" is taken too.
Format cornerInHz();
// A number with a unit the parameter's label carries: `decimals` places, with a sign for
// bipolar values (Tone "+34", Mid "+2.0"), without for Shape ("1.00").
Format number(int decimals, bool showSign);

// The number at the start of a text, after an optional sign; nullopt when there is none.
std::optional<double> leadingNumber(const juce::String& text);
} // namespace parameter_text
