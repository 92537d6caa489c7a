#pragma once

#include <algorithm>
#include <cstddef>

// Five-point Lagrange interpolation over a ring of the last five samples, written to give
// bit-identical results to juce::LagrangeInterpolator (whose traits JUCE 7 keeps private).
// index is the ring slot that will be written next, i.e. the oldest of the five samples; each
// interpolated point lies `offset` (0..1) past the third-oldest sample.
namespace quillfen_sound::lagrange
{
namespace detail
{
// Always inlined: with eight-lane vectors, an out-of-line copy (which link-time optimisation may
// make) would pass them in a way that depends on the instruction set it was built for.
template <int k, typename T> inline __attribute__((always_inline)) T coefficient(T input, T offset) noexcept
{
    // Same product order and float constants as JUCE's helper, so rounding matches too.
    if constexpr (k != 0)
        input *= (-2.0f - offset) * (1.0f / static_cast<float>(0 - k));
    if constexpr (k != 1)
        input *= (-1.0f - offset) * (1.0f / static_cast<float>(1 - k));
    if constexpr (k != 2)
        input *= (0.0f - offset) * (1.0f / static_cast<float>(2 - k));
    if constexpr (k != 3)
        input *= (1.0f - offset) * (1.0f / static_cast<float>(3 - k));
    if constexpr (k != 4)
        input *= (2.0f - offset) * (1.0f / static_cast<float>(4 - k));
    return input;
}

// The interpolated point `offset` past w[2], from five consecutive samples w[0..4], oldest first.
template <typename T>
inline __attribute__((always_inline)) T valueOfWindow(const T (&w)[5], T offset) noexcept
{
    T result = {};
    result += coefficient<0>(w[0], offset);
    result += coefficient<1>(w[1], offset);
    result += coefficient<2>(w[2], offset);
    result += coefficient<3>(w[3], offset);
    result += coefficient<4>(w[4], offset);
    return result;
}
} // namespace detail

// One stream read by readTogether: its ring of the last five samples, the ring's next slot (the
// oldest sample), where its source samples start and where its points go.
struct Stream
{
    float* ring;
    int* index;
    const float* source;
    float* dest;
};

namespace detail
{
constexpr int piece = 64;

// Where each of a piece's points reads: how many source samples were pushed before it (its
// window begins that many samples into [ring oldest first, source...]) and its offset.
struct Walk
{
    int starts[piece];
    float offsets[piece];
    int pushed = 0;
};

// A step and what one or two pushes leave of it. A reader moves its phase on by first taking
// away a whole sample per push (exact) and then adding the step (rounded once); adding step - m
// to the phase instead rounds the same exact sum once, so it is the same phase in one add where
// the reader takes two, provided step - m is exact itself: so for steps from 1/2 to 2 (Sterbenz),
// and for any step with no push. The phase then only ever waits on one add per point.
struct Stepping
{
    double step, lessOne, lessTwo;
    bool folded; // lessOne and lessTwo are exact

    explicit Stepping(double s) noexcept
        : step(s), lessOne(s - 1.0), lessTwo(s - 2.0), folded(s >= 0.5 && s <= 2.0)
    {
    }
};

// Point k of a piece: the samples pushed before it, its offset, and the phase stepped on, exactly
// as a sample-by-sample reader would.
inline __attribute__((always_inline)) void walkPoint(double& p, const Stepping& s, int& pushed, Walk& w,
                                                     int k) noexcept
{
    if (p < 1.0)
    {
        w.starts[k] = pushed;
        w.offsets[k] = static_cast<float>(p);
        p += s.step;
    }
    else if (s.folded && p < 2.0)
    {
        w.starts[k] = ++pushed;
        w.offsets[k] = static_cast<float>(p - 1.0);
        p += s.lessOne;
    }
    else if (s.folded && p < 3.0)
    {
        pushed += 2;
        w.starts[k] = pushed;
        w.offsets[k] = static_cast<float>(p - 2.0);
        p += s.lessTwo;
    }
    else
    {
        while (p >= 1.0)
        {
            ++pushed;
            p -= 1.0;
        }
        w.starts[k] = pushed;
        w.offsets[k] = static_cast<float>(p);
        p += s.step;
    }
}

// Steps the phase over `len` points exactly as a sample-by-sample reader would.
inline void walk(double& phase, double step, int len, Walk& w) noexcept
{
    const Stepping s(step);
    double p = phase;
    int pushed = 0;
    for (int k = 0; k < len; ++k)
        walkPoint(p, s, pushed, w, k);
    phase = p;
    w.pushed = pushed;
}

// Interpolates one stream's points of a walked piece, a vector of points at a time, each lane
// with the scalar arithmetic, and pushes the piece's samples into the stream's ring.
void interpolate(const Stream& s, std::size_t base, int first, int len, const Walk& w) noexcept;
} // namespace detail

// A read's phase walk worked out ahead, for the read that stands at this phase with this step and
// count (anything else walks again): the walk depends on nothing else.
struct PlannedWalk
{
    static constexpr int capacity = 40; // pieces: reads of up to 2560 points
    detail::Walk walks[capacity];
    double phaseBefore = -1.0, phaseAfter = 0.0, step = 0.0;
    int count = -1;
};

// Works out two reads' walks at once, each exactly as its read would, into their plans. One walk
// is a chain of dependent sums that leaves the core mostly idle; two side by side take little
// longer than one. Does nothing for a read longer than a plan holds.
inline void planWalks(PlannedWalk& a, double phaseA, double stepA, int countA, PlannedWalk& b, double phaseB,
                      double stepB, int countB) noexcept
{
    const int most = PlannedWalk::capacity * detail::piece;
    if (countA > most || countB > most || countA < 0 || countB < 0)
        return;
    a.phaseBefore = phaseA;
    b.phaseBefore = phaseB;
    double p = phaseA, q = phaseB;
    const detail::Stepping sa(stepA), sb(stepB);
    for (int first = 0, k = 0; first < countA || first < countB; first += detail::piece, ++k)
    {
        const int lenA = std::clamp(countA - first, 0, detail::piece);
        const int lenB = std::clamp(countB - first, 0, detail::piece);
        detail::Walk& wa = a.walks[k];
        detail::Walk& wb = b.walks[k];
        int pushedA = 0, pushedB = 0, j = 0;
        for (; j < lenA && j < lenB; ++j)
        {
            detail::walkPoint(p, sa, pushedA, wa, j);
            detail::walkPoint(q, sb, pushedB, wb, j);
        }
        for (int i = j; i < lenA; ++i)
            detail::walkPoint(p, sa, pushedA, wa, i);
        for (int i = j; i < lenB; ++i)
            detail::walkPoint(q, sb, pushedB, wb, i);
        wa.pushed = pushedA;
        wb.pushed = pushedB;
    }
    a.phaseAfter = p;
    b.phaseAfter = q;
    a.step = stepA;
    b.step = stepB;
    a.count = countA;
    b.count = countB;
}

// Reads streams that stand at the same phase and ring slot (two channels fed alike) at a
// fractional rate: writes `count` points per stream, each `step` source samples after the last,
// pushing source samples into each ring as the phase passes them. The rings, their slots and the
// phase carry across calls, so a stream can be read in pieces of any length. Returns how many
// source samples each stream pushed.
//
// Works in pieces: one scalar pass walks the phase and notes where each point's five samples
// begin and its offset; each stream's interpolation then runs eight points at a time, each lane
// with the scalar arithmetic, so every result is the same bit for bit as reading one by one. A
// walk planned for this phase, step and count (planWalks) is taken instead of walking.
template <std::size_t N>
std::size_t readTogether(const Stream (&streams)[N], double& phase, int count, double step,
                         const PlannedWalk* planned = nullptr) noexcept
{
    const bool known = planned != nullptr && planned->count == count && planned->step == step &&
                       planned->phaseBefore == phase;
    detail::Walk local;
    std::size_t taken = 0;
    for (int first = 0, k = 0; first < count; first += detail::piece, ++k)
    {
        const int len = count - first < detail::piece ? count - first : detail::piece;
        if (!known)
            detail::walk(phase, step, len, local);
        const detail::Walk& w = known ? planned->walks[k] : local;
        for (const auto& s : streams)
            detail::interpolate(s, taken, first, len, w);
        taken += static_cast<std::size_t>(w.pushed);
    }
    if (known)
        phase = planned->phaseAfter;
    return taken;
}

// One stream: see readTogether.
inline std::size_t read(float* ring, int& index, double& phase, const float* source, float* dest, int count,
                        double step) noexcept
{
    const Stream streams[1] = {{ring, &index, source, dest}};
    return readTogether(streams, phase, count, step);
}
} // namespace quillfen_sound::lagrange
