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
// Eight lanes of single precision: one register with AVX, two with SSE or NEON.
typedef float Lanes __attribute__((vector_size(32)));
typedef int LaneIndices __attribute__((vector_size(32)));
constexpr int laneCount = 8;
// Source samples a piece may push and still be read from the staging row (steps up to 4).
constexpr int stagedPushes = 4 * piece;
} // namespace

// Eight-lane arithmetic takes half the instructions on AVX2, and the AVX-512 build keeps the
// windows in registers (see VectorClones.h). Contraction is off for this file, so every build
// gives the same bits.
VECTOR_CLONES
void interpolate(const Stream& s, std::size_t base, int first, int len, const Walk& w) noexcept
{
    // The samples the piece's windows read, in one row: the ring's five, oldest first, then the
    // samples the piece pushes, then zeros, so that two whole vectors load from any window start.
    // Window k begins at stage[w.starts[k]].
    float stage[5 + stagedPushes + 2 * laneCount];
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
    const auto window = [&](int k) noexcept -> const float*
    {
        if (staged)
            return stage + w.starts[k];
        return w.starts[k] >= 5 ? s.source + base + static_cast<std::size_t>(w.starts[k] - 5)
                                : early + w.starts[k];
    };

    int k = 0;
    for (; k + laneCount <= len; k += laneCount)
    {
        Lanes v[5];
        const int last = k + laneCount - 1;
        const int spread = w.starts[last] - w.starts[k];
        const bool oneRegion = staged || w.starts[k] >= 5 || w.starts[last] < 5;
        if (spread == laneCount - 1 && oneRegion)
        {
            // Points that each read one sample further (the common case near a rate of 1) share
            // their windows shifted by one: sample j of all of them is one contiguous load.
            const float* x = window(k);
            for (int j = 0; j < 5; ++j)
                __builtin_memcpy(&v[j], x + j, sizeof(Lanes));
        }
        else if (staged && spread + 4 < 2 * laneCount)
        {
            // Every window of the eight points lies in the sixteen samples from the first one's
            // start: sample j of each is picked out of those by a shuffle.
            const float* x = window(k);
            Lanes low, high;
            __builtin_memcpy(&low, x, sizeof(Lanes));
            __builtin_memcpy(&high, x + laneCount, sizeof(Lanes));
            LaneIndices at;
            __builtin_memcpy(&at, w.starts + k, sizeof(LaneIndices));
            at -= w.starts[k];
            for (int j = 0; j < 5; ++j)
                v[j] = __builtin_shuffle(low, high, at + j);
        }
        else
        {
            const float* windows[laneCount];
            for (int lane = 0; lane < laneCount; ++lane)
                windows[lane] = window(k + lane);
            for (int j = 0; j < 5; ++j)
                for (int lane = 0; lane < laneCount; ++lane)
                    v[j][lane] = windows[lane][j];
        }
        Lanes offset;
        __builtin_memcpy(&offset, w.offsets + k, sizeof(Lanes));
        const Lanes result = valueOfWindow(v, offset);
        __builtin_memcpy(s.dest + first + k, &result, sizeof(Lanes));
    }
    for (; k < len; ++k)
    {
        const float* x = window(k);
        const float v[5] = {x[0], x[1], x[2], x[3], x[4]};
        s.dest[first + k] = valueOfWindow(v, w.offsets[k]);
    }

    for (int j = w.pushed > 5 ? w.pushed - 5 : 0; j < w.pushed; ++j)
        s.ring[(*s.index + j) % 5] = s.source[base + static_cast<std::size_t>(j)];
    *s.index = (*s.index + w.pushed) % 5;
}
} // namespace quillfen_sound::lagrange::detail
