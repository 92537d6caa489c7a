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
constexpr int laneCount = 8;
} // namespace

// Eight-lane arithmetic takes half the instructions on AVX2 (see VectorClones.h). Contraction is
// off for this file, so both builds give the same bits.
AVX2_CLONES
void interpolate(const Stream& s, std::size_t base, int first, int len, const Walk& w) noexcept
{
    // The samples before this piece, oldest first, then its first source samples: the windows of
    // the points that still reach back into the ring.
    float early[10];
    for (int j = 0; j < 5; ++j)
        early[j] = s.ring[(*s.index + j) % 5];
    for (int j = 0; j < 5 && j < w.pushed; ++j)
        early[5 + j] = s.source[base + static_cast<std::size_t>(j)];
    const auto window = [&](int k) noexcept
    {
        return w.starts[k] >= 5 ? s.source + base + static_cast<std::size_t>(w.starts[k] - 5)
                                : early + w.starts[k];
    };

    int k = 0;
    for (; k + laneCount <= len; k += laneCount)
    {
        Lanes v[5];
        // Points that each read one sample further (the common case near a rate of 1) share
        // their windows shifted by one: sample j of all of them is one contiguous load.
        const int last = k + laneCount - 1;
        const bool oneRegion = w.starts[k] >= 5 || w.starts[last] < 5;
        if (w.starts[last] - w.starts[k] == laneCount - 1 && oneRegion)
        {
            const float* x = window(k);
            for (int j = 0; j < 5; ++j)
                __builtin_memcpy(&v[j], x + j, sizeof(Lanes));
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
