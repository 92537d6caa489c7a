#include "BiquadPairBlocks.h"

#include <algorithm>
#include <cmath>

#include "BlockProduct.h"
#include "VectorClones.h"

namespace
{
using Lanes = float __attribute__((vector_size(64)));
constexpr int B = BiquadPairBlocks::block;
static_assert(B == block_product::inputs);
using Columns = float[B + 4][16];

// Whole blocks straight from x to y.
VECTOR_CLONES void runBlocks(const Columns& columns, float (&state)[4], const float* x, float* y,
                             int blocks) noexcept
{
    Lanes m[B + 4];
    block_product::load(columns, m);
    float s[4] = {state[0], state[1], state[2], state[3]};
    for (int b = 0; b < blocks; ++b, x += B, y += B)
    {
        Lanes v;
        block_product::of(m, x, s, v);
        for (int i = 0; i < B; ++i)
            y[i] = v[i];
        for (int k = 0; k < 4; ++k)
            s[k] = v[B + k];
    }
    std::copy_n(s, 4, state);
}

// Whole blocks of two streams side by side: their recursions do not wait on each other.
VECTOR_CLONES void runTwoBlocks(const Columns& columns, float (&stateA)[4], float* a, float (&stateB)[4],
                                float* b, int blocks) noexcept
{
    Lanes m[B + 4];
    block_product::load(columns, m);
    float s[4] = {stateA[0], stateA[1], stateA[2], stateA[3]};
    float t[4] = {stateB[0], stateB[1], stateB[2], stateB[3]};
    for (int k = 0; k < blocks; ++k, a += B, b += B)
    {
        Lanes v, w;
        block_product::of(m, a, s, v);
        block_product::of(m, b, t, w);
        for (int i = 0; i < B; ++i)
        {
            a[i] = v[i];
            b[i] = w[i];
        }
        for (int j = 0; j < 4; ++j)
        {
            s[j] = v[B + j];
            t[j] = w[B + j];
        }
    }
    std::copy_n(s, 4, stateA);
    std::copy_n(t, 4, stateB);
}

// The rows [from, to) of the block under way (its inputs so far in the state).
VECTOR_CLONES void runPartial(const Columns& columns, const BiquadPairBlocks::State& state, int from, int to,
                              float* y) noexcept
{
    Lanes m[B + 4];
    block_product::load(columns, m);
    Lanes v;
    block_product::of(m, state.inputs, state.start, v);
    for (int i = from; i < to; ++i)
        y[i - from] = v[i];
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

bool BiquadPairBlocks::State::finite() const noexcept
{
    const auto isFinite = [](float v) { return std::isfinite(v); };
    return std::all_of(std::begin(start), std::end(start), isFinite) &&
           std::all_of(std::begin(inputs), std::end(inputs), isFinite);
}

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
        for (int k = block + 4; k < 16; ++k)
            columns[j][k] = 0.0f;
    }
}

void BiquadPairBlocks::run(State& state, const float* x, float* y, int n) const noexcept
{
    int done = 0;
    // Finish the block under way first (or all of n, if the block still does not fill).
    if (state.filled > 0)
    {
        const int from = state.filled;
        const int take = std::min(block - from, n);
        std::copy_n(x, take, state.inputs + from);
        state.filled += take;
        done = take;
        if (state.filled < block)
        {
            runPartial(columns, state, from, state.filled, y);
            return;
        }
        // The block is whole: one product gives its last rows and the next block's starting state.
        float rows[block + 4];
        runPartial(columns, state, from, block + 4, rows);
        std::copy_n(rows, take, y);
        std::copy_n(rows + take, 4, state.start);
        state.filled = 0;
        std::fill(std::begin(state.inputs), std::end(state.inputs), 0.0f);
    }
    const int blocks = (n - done) / block;
    runBlocks(columns, state.start, x + done, y + done, blocks);
    done += blocks * block;
    if (done < n)
    {
        // A block begun: keep its inputs; its rows so far come from the same product.
        const int take = n - done;
        std::copy_n(x + done, take, state.inputs);
        runPartial(columns, state, 0, take, y + done);
        state.filled = take;
    }
}

void BiquadPairBlocks::runPair(State& a, float* x, State& b, float* y, int n) const noexcept
{
    if (a.filled != b.filled)
    {
        run(a, x, x, n);
        run(b, y, y, n);
        return;
    }
    // The blocks under way finished one by one, the whole blocks side by side, the rest begun.
    const int head = a.filled > 0 ? std::min(block - a.filled, n) : 0;
    run(a, x, x, head);
    run(b, y, y, head);
    const int blocks = (n - head) / block;
    runTwoBlocks(columns, a.start, x + head, b.start, y + head, blocks);
    const int done = head + blocks * block;
    run(a, x + done, x + done, n - done);
    run(b, y + done, y + done, n - done);
}
