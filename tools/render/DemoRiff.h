#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A few seconds of a plucked-guitar DI riff (Karplus-Strong strings: power chords, an open
// chord and single notes), so the demo needs no input file. Mono, peaks around -6 dBFS.
juce::AudioBuffer<float> makeDemoRiff(double sampleRate, double seconds = 8.0);
