#pragma once

#include <vector>

namespace capture
{
// Offline band-limited resampling (windowed sinc, cut-off just below the lower Nyquist).
std::vector<float> resample(const std::vector<float>& x, double fromRate, double toRate);
} // namespace capture
