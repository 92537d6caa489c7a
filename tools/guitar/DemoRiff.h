#pragma once

#include <vector>

namespace guitar
{
// The demo riff, a DI at -6 dBFS peak: E5 and G5 power chords, palm-muted chugs, an open E major
// strum and a short lick with a bend. The same rate always gives the same samples.
std::vector<float> demoRiff(double sampleRate, double seconds = 8.0);
} // namespace guitar
