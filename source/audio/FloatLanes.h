#pragma once

// Small vectors of floats for the audio path's per-channel and per-sample lanes. Each lane does
// the scalar arithmetic, so results stay bit-identical; compares give masks and select picks by
// them, as plain compares do (a NaN never wins one).
namespace float_lanes
{
typedef float Four __attribute__((vector_size(16)));
typedef int Mask __attribute__((vector_size(16)));
typedef double Two __attribute__((vector_size(16)));

// a where the mask is set, b elsewhere.
inline Four select(Mask m, Four a, Four b) noexcept
{
    return (Four)((m & (Mask)a) | (~m & (Mask)b));
}

// |x| per lane, as x < 0 ? -x : x (a NaN stays a NaN).
inline Four magnitude(Four x) noexcept
{
    return select(x < Four{}, -x, x);
}

// Four consecutive samples as floats.
template <typename Sample> inline Four fourFrom(const Sample* p) noexcept
{
    return Four{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                static_cast<float>(p[3])};
}
} // namespace float_lanes
