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

template <typename Sample> inline Sample bounded(Sample x) noexcept
{
    constexpr auto l = static_cast<Sample>(limit);
    return std::isfinite(x) ? std::clamp(x, -l, l) : Sample(0);
}
} // namespace sample_guard
