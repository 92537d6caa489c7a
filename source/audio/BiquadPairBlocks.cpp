#include "BiquadPairBlocks.h"

#include "VectorClones.h"

namespace
{
using Lanes = float __attribute__((vector_size(64)));

// Whole blocks through the matrix. The state's part is summed apart from the inputs' and added
// last, so the one recursion left waits on four products and two sums per block.
VECTOR_CLONES void runBlocks(const float (&columns)[BiquadPairBlocks::block + 4][16], float (&state)[4],
                             const float* x, float* y, int blocks) noexcept
{
    constexpr int B = BiquadPairBlocks::block;
    Lanes m[B + 4];
    for (int j = 0; j < B + 4; ++j)
        __builtin_memcpy(&m[j], columns[j], sizeof m[j]);
    float s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    for (int b = 0; b < blocks; ++b, x += B, y += B)
    {
        Lanes inputs = x[0] * m[0];
        for (int j = 1; j < B; ++j)
            inputs += x[j] * m[j];
        const Lanes v = inputs + ((s0 * m[B] + s1 * m[B + 1]) + (s2 * m[B + 2] + s3 * m[B + 3]));
        for (int i = 0; i < B; ++i)
            y[i] = v[i];
        s0 = v[B];
        s1 = v[B + 1];
        s2 = v[B + 2];
        s3 = v[B + 3];
    }
    state[0] = s0;
    state[1] = s1;
    state[2] = s2;
    state[3] = s3;
}

// The two sections in double: one sample in, one out, with the state as four numbers.
struct Pair
{
    double b0[2], b1[2], b2[2], a1[2], a2[2];
    double s[4] = {};

    double step(double x) noexcept
    {
        for (int k = 0; k < 2; ++k)
        {
            double& s1 = s[2 * k];
            double& s2 = s[2 * k + 1];
            const double y = b0[k] * x + s1;
            s1 = b1[k] * x - a1[k] * y + s2;
            s2 = b2[k] * x - a2[k] * y;
            x = y;
        }
        return x;
    }
};
} // namespace

void BiquadPairBlocks::design(const RBJBiquad& first, const RBJBiquad& second) noexcept
{
    Pair pair{};
    const RBJBiquad* sections[2] = {&first, &second};
    for (int k = 0; k < 2; ++k)
    {
        pair.b0[k] = sections[k]->b0;
        pair.b1[k] = sections[k]->b1;
        pair.b2[k] = sections[k]->b2;
        pair.a1[k] = sections[k]->a1;
        pair.a2[k] = sections[k]->a2;
    }
    // The system is linear: each column is its response over one block to a unit input at sample
    // j (from rest), or to a unit state k (with no input).
    for (int j = 0; j < block + 4; ++j)
    {
        Pair p = pair;
        if (j >= block)
            p.s[j - block] = 1.0;
        for (int i = 0; i < block; ++i)
            columns[j][i] = static_cast<float>(p.step(i == j ? 1.0 : 0.0));
        for (int k = 0; k < 4; ++k)
            columns[j][block + k] = static_cast<float>(p.s[k]);
    }
}

void BiquadPairBlocks::run(RBJBiquad& first, RBJBiquad& second, const float* x, float* y,
                           int n) const noexcept
{
    const int blocks = n / block;
    float state[4] = {first.s1, first.s2, second.s1, second.s2};
    runBlocks(columns, state, x, y, blocks);
    RBJBiquad a = first, b = second;
    a.s1 = state[0];
    a.s2 = state[1];
    b.s1 = state[2];
    b.s2 = state[3];
    for (int i = blocks * block; i < n; ++i)
        y[i] = b.process(a.process(x[i]));
    first.takeStateFrom(a);
    second.takeStateFrom(b);
}
