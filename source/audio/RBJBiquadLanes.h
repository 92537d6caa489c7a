#pragma once

#include <cstddef>

#include "FloatLanes.h"
#include "RBJBiquad.h"

// N biquad sections stepped side by side, one per lane of a vector register (two channels' filters,
// say). Every lane does RBJBiquad::process's arithmetic in the same order, so each lane's result is
// bit-identical to running its section alone; the lanes just share the instructions.
template <std::size_t N, typename Sample = float> struct RBJBiquadLanes
{
    using Lanes = typename float_lanes::LanesOf<Sample, N>::type;
    using Section = RBJBiquadOf<Sample>;

    Lanes b0, b1, b2, a1, a2, s1, s2;

    explicit RBJBiquadLanes(Section* const (&sections)[N]) noexcept
    {
        for (std::size_t c = 0; c < N; ++c)
        {
            const Section& f = *sections[c];
            b0[c] = f.b0;
            b1[c] = f.b1;
            b2[c] = f.b2;
            a1[c] = f.a1;
            a2[c] = f.a2;
            s1[c] = f.s1;
            s2[c] = f.s2;
        }
    }

    Lanes process(Lanes x) noexcept
    {
        const Lanes y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Gives each section its lane's running state back.
    void handBack(Section* const (&sections)[N]) const noexcept
    {
        for (std::size_t c = 0; c < N; ++c)
        {
            sections[c]->s1 = s1[c];
            sections[c]->s2 = s2[c];
        }
    }
};
