#pragma once

#include <cstddef>

// Small vectors of floats for the audio path's per-channel and per-sample lanes. Each lane does
// the scalar arithmetic, so results stay bit-identical; compares give masks and select picks by
// them, as plain compares do (a NaN never wins one).
namespace float_lanes
{
// A vector of N floats (GCC takes no vector size that depends on a template argument).
template <std::size_t N> struct Of;
template <> struct Of<2>
{
    typedef float type __attribute__((vector_size(8)));
};
template <> struct Of<4>
{
    typedef float type __attribute__((vector_size(16)));
};

using Four = Of<4>::type;
typedef int Mask __attribute__((vector_size(16)));
typedef double Two __attribute__((vector_size(16)));

// N lanes of a given sample type: Of<N> for floats, and two doubles.
template <typename Sample, std::size_t N> struct LanesOf
{
    using type = typename Of<N>::type;
};
template <> struct LanesOf<double, 2>
{
    using type = Two;
};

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
