#pragma once

#include <cstddef>

namespace capture
{
// The training loss of one segment: the mean of two error-to-signal ratios, one on the plain
// signals and one after a first-order pre-emphasis (x[t] - k x[t-1]) that weighs the treble,
// where a clipper's harmonics are, against the lows that dominate a guitar's energy. Each
// ratio's denominator has a floor (the energy of -40 dBFS RMS), so a near-silent segment (a rest)
// cannot blow the loss up.
struct LossSettings
{
    double preEmphasis = 0.85;
    double energyFloor = 1e-4;
};

// Returns the loss and writes its gradient with respect to each prediction into grad.
template <typename T>
double segmentLoss(const T* prediction, const T* target, int n, T* grad, const LossSettings& settings = {});

// Plain error-to-signal ratio, sum (p - y)^2 / sum y^2.
double esr(const float* prediction, const float* target, std::size_t n);
} // namespace capture
