#pragma once

#include <algorithm>
#include <cmath>

// Keeps broken numbers out of recursive state. A NaN, an infinity or an absurdly large sample
// (a damaged file, a misbehaving host or plug-in before us) would otherwise stay in a filter or
// a model for good; real audio never comes near the limit.
namespace sample_guard
{
// +60 dBFS: far above any real signal, far below where float or double arithmetic overflows.
inline constexpr double limit = 1000.0;

// NaN and infinities become 0, the rest is clamped to +-limit. Written with plain compares so the
// compiler can vectorise loops over it.
template <typename Sample> inline Sample bounded(Sample x) noexcept
{
    constexpr auto l = static_cast<Sample>(limit);
    const Sample clamped = x < -l ? -l : (x > l ? l : x);
    // x - x is 0 for every finite x and NaN for NaN and infinities.
    return x - x == Sample(0) ? clamped : Sample(0);
}
} // namespace sample_guard
