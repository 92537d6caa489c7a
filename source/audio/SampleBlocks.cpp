/*
 * Each loop treats its samples independently of one another, and a count of zero or less does
 * nothing.
 */
#include "audio/SampleBlocks.h"

#include "audio/SampleGuard.h"
#include "audio/VectorClones.h"

namespace sample_blocks
{
VECTOR_CLONES void boundedFloats(const double* __restrict in, float* __restrict out, int n) noexcept
{
    // Bounding comes before narrowing, so 1e300 becomes 1000 instead of overflowing float.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(sample_guard::bounded(in[i]));
}

VECTOR_CLONES void bounded(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = sample_guard::bounded(x[i]);
}

VECTOR_CLONES void widen(const float* __restrict in, double* __restrict out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<double>(in[i]);
}
} // namespace sample_blocks
