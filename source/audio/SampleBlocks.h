#pragma once

// Whole-block conversions between the double signal path and the float islands, built for the
// widest vectors the CPU has (see VectorClones.h): one sample at a time in the baseline build,
// they cost as much as some filters.
namespace sample_blocks
{
// out[i] = float(sample_guard::bounded(in[i])): NaN and infinities become 0, the rest is clamped
// to the guard's limit, then rounded to float.
void boundedFloats(const double* in, float* out, int n) noexcept;
// x[i] = sample_guard::bounded(x[i]), in place.
void bounded(float* x, int n) noexcept;
// out[i] = double(in[i]).
void widen(const float* in, double* out, int n) noexcept;
} // namespace sample_blocks
