#pragma once

#include <array>
#include <cmath>

#include "RBJBiquad.h"

// One biquad section of the output stage, in double precision, arranged so that one sample waits
// on the last through a single multiply and add.
//
// In transposed direct form II the next state needs this sample's output: y = b0 x + s1, then
// s1 = b1 x - a1 y + s2, so each sample waits on an add, a multiply and two more adds. With y
// written out in the update, s1 = (b1 - a1 b0) x + s2 - a1 s1 and s2 = (b2 - a2 b0) x - a2 s1: the
// same states, the same filter, and the output, like everything the input brings, leaves the
// loop. The recursion's own arithmetic (a1 and a2 on the states) is direct form II's, so it is as
// quiet in the bass; the two folded input coefficients are worked out once, in double.
//
// V is double for one channel or a vector of doubles for channels side by side; every lane does
// the scalar arithmetic, so each channel's result is the same bits either way.
template <typename V> struct ToneSectionOf
{
    V b0{1}, c1{}, c2{}, a1{}, a2{}; // c1 = b1 - a1 b0, c2 = b2 - a2 b0
    V s1{}, s2{};

    V process(V x) noexcept
    {
        const V y = b0 * x + s1;
        const V next = (c1 * x + s2) - a1 * s1;
        s2 = c2 * x - a2 * s1;
        s1 = next;
        return y;
    }
};

struct ToneSection : ToneSectionOf<double>
{
    // b0 b1 b2 a0 a1 a2, as juce::dsp::IIR designs them, normalised by a0 (a zero a0 counts as 1).
    // A design that is not finite is refused: the last good one stays. The state stays too.
    void setCoefficients(const std::array<double, 6>& c) noexcept
    {
        double n[5];
        if (!normalisedDesign(c, n))
            return;
        b0 = n[0];
        a1 = n[3];
        a2 = n[4];
        c1 = n[1] - a1 * b0;
        c2 = n[2] - a2 * b0;
    }

    void reset() noexcept { s1 = s2 = 0.0; }
    void takeStateFrom(const ToneSection& other) noexcept
    {
        s1 = other.s1;
        s2 = other.s2;
    }
    bool sameStateAs(const ToneSection& other) const noexcept { return s1 == other.s1 && s2 == other.s2; }

    // True for a flat design (numerator equal to denominator: a shelf or a peak at 0 dB) whose
    // state is at rest. Running it would add only rounding noise some 200 dB under the signal, so
    // it can be skipped (its state cleared); one just turned flat rings out what it holds first.
    bool passesThrough() const noexcept
    {
        constexpr double rest = 1e-10;
        return b0 == 1.0 && c1 == 0.0 && c2 == 0.0 && std::abs(s1) <= rest && std::abs(s2) <= rest;
    }

    // A state that overflowed or went NaN would stay so for good: start again from silence.
    bool recoverIfBroken() noexcept
    {
        if (std::isfinite(s1) && std::isfinite(s2))
            return false;
        reset();
        return true;
    }
};
