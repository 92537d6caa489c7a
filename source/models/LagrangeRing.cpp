// The eight-lane vectors pass between inline functions of this file only, never across a library
// boundary, so the note that their calling convention differs between targets does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "LagrangeRing.h"

#include "audio/VectorClones.h"

namespace quillfen_sound::lagrange::detail
{
namespace
{
template <int Width> struct LanesOf
{
    typedef float Lanes __attribute__((vector_size(4 * Width)));
    typedef int Indices __attribute__((vector_size(4 * Width)));
};
// Source samples a piece may push and still be read from the staging row (steps up to 4).
constexpr int stagedPushes = 4 * piece;

template <int laneCount>
__attribute__((always_inline)) inline void interpolateLanes(const Stream& s, std::size_t base, int first,
                                                            int len, const Walk& w) noexcept
{
    using Lanes = typename LanesOf<laneCount>::Lanes;
    using LaneIndices = typename LanesOf<laneCount>::Indices;
    // The samples the piece's windows read, in one row: the ring's five, oldest first, then the
    // samples the piece pushes, then zeros, so that two whole vectors load from any window start.
    // Window k begins at stage[w.starts[k]].
    float stage[static_cast<std::size_t>(5 + stagedPushes + 2 * laneCount)];
    const bool staged = w.pushed <= stagedPushes;
    // Without the row (a step above 4), the ring and the first source samples, with later windows
    // read from the source itself.
    float early[10];
    if (staged)
    {
        for (int j = 0; j < 5; ++j)
            stage[j] = s.ring[(*s.index + j) % 5];
        for (int j = 0; j < w.pushed; ++j)
            stage[5 + j] = s.source[base + static_cast<std::size_t>(j)];
        for (int j = 5 + w.pushed; j < 5 + w.pushed + 2 * laneCount; ++j)
            stage[j] = 0.0f;
    }
    else
    {
        for (int j = 0; j < 5; ++j)
            early[j] = s.ring[(*s.index + j) % 5];
        for (int j = 0; j < 5 && j < w.pushed; ++j)
            early[5 + j] = s.source[base + static_cast<std::size_t>(j)];
    }
    // Where the window that starts `start` samples into [ring oldest first, source...] lies.
    const auto window = [&](int start) noexcept -> const float*
    {
        if (staged)
            return stage + start;
        return start >= 5 ? s.source + base + static_cast<std::size_t>(start - 5) : early + start;
    };
    // A vector of points, from their window starts and offsets.
    const auto points = [&](const int* starts, const float* offsets) noexcept __attribute__((always_inline))
                            ->Lanes
    {
        Lanes v[5];
        const int last = starts[laneCount - 1];
        const int spread = last - starts[0];
        const bool oneRegion = staged || starts[0] >= 5 || last < 5;
        if (spread == laneCount - 1 && oneRegion)
        {
            // Points that each read one sample further (the common case near a rate of 1) share
            // their windows shifted by one: sample j of all of them is one contiguous load.
            const float* x = window(starts[0]);
            for (int j = 0; j < 5; ++j)
                __builtin_memcpy(&v[j], x + j, sizeof(Lanes));
        }
        else if (staged && spread + 4 < 2 * laneCount)
        {
            // Every window of the points lies in the two vectors of samples from the first one's
            // start: sample j of each is picked out of those by a shuffle.
            const float* x = window(starts[0]);
            Lanes low, high;
            __builtin_memcpy(&low, x, sizeof(Lanes));
            __builtin_memcpy(&high, x + laneCount, sizeof(Lanes));
            LaneIndices at;
            __builtin_memcpy(&at, starts, sizeof(LaneIndices));
            at -= starts[0];
            for (int j = 0; j < 5; ++j)
                v[j] = __builtin_shuffle(low, high, at + j);
        }
        else
        {
            const float* windows[static_cast<std::size_t>(laneCount)];
            for (int lane = 0; lane < laneCount; ++lane)
                windows[lane] = window(starts[lane]);
            for (int j = 0; j < 5; ++j)
                for (int lane = 0; lane < laneCount; ++lane)
                    v[j][lane] = windows[lane][j];
        }
        Lanes offset;
        __builtin_memcpy(&offset, offsets, sizeof(Lanes));
        return valueOfWindow(v, offset);
    };

    int k = 0;
    for (; k + laneCount <= len; k += laneCount)
    {
        const Lanes result = points(w.starts + k, w.offsets + k);
        __builtin_memcpy(s.dest + first + k, &result, sizeof(Lanes));
    }
    if (k < len && staged)
    {
        // The last few points as one vector. Its spare lanes read on one sample further each,
        // within the staged row's zeros, so the lanes' spread still tells whether every point
        // reads one sample further; every lane's arithmetic is the scalar one, so the lanes kept
        // are the same bits.
        int starts[static_cast<std::size_t>(laneCount)];
        float offsets[static_cast<std::size_t>(laneCount)];
        for (int lane = 0; lane < laneCount; ++lane)
        {
            const bool real = k + lane < len;
            starts[lane] = real ? w.starts[k + lane] : w.starts[len - 1] + (k + lane - (len - 1));
            offsets[lane] = real ? w.offsets[k + lane] : 0.0f;
        }
        const Lanes result = points(starts, offsets);
        __builtin_memcpy(s.dest + first + k, &result, sizeof(float) * static_cast<std::size_t>(len - k));
    }
    else
        for (; k < len; ++k)
        {
            const float* x = window(w.starts[k]);
            const float v[5] = {x[0], x[1], x[2], x[3], x[4]};
            s.dest[first + k] = valueOfWindow(v, w.offsets[k]);
        }

    for (int j = w.pushed > 5 ? w.pushed - 5 : 0; j < w.pushed; ++j)
        s.ring[(*s.index + j) % 5] = s.source[base + static_cast<std::size_t>(j)];
    *s.index = (*s.index + w.pushed) % 5;
}
} // namespace

// Eight-lane arithmetic takes half the instructions on AVX2, and the AVX-512 build keeps the
// windows in registers (see VectorClones.h); with AVX-512 itself sixteen lanes halve them again,
// and the sixteen-sample windows' gather is one two-register permute. Every lane does the scalar
// arithmetic, and contraction is off for this file, so every build gives the same bits.
VECTOR_CLONES void interpolateEight(const Stream& s, std::size_t base, int first, int len,
                                    const Walk& w) noexcept
{
    interpolateLanes<8>(s, base, first, len, w);
}

#if defined(VECTOR_TARGETS)
__attribute__((target("arch=x86-64-v4"))) void interpolateSixteen(const Stream& s, std::size_t base,
                                                                  int first, int len, const Walk& w) noexcept
{
    interpolateLanes<16>(s, base, first, len, w);
}

namespace
{
// Decided when the library loads, so the audio thread never waits on a first-use guard.
const bool sixteenLanes = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v4") != 0;
}();
} // namespace

void interpolate(const Stream& s, std::size_t base, int first, int len, const Walk& w) noexcept
{
    if (sixteenLanes)
        interpolateSixteen(s, base, first, len, w);
    else
        interpolateEight(s, base, first, len, w);
}
#else
void interpolate(const Stream& s, std::size_t base, int first, int len, const Walk& w) noexcept
{
    interpolateEight(s, base, first, len, w);
}
#endif
} // namespace quillfen_sound::lagrange::detail
