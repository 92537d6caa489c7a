#pragma once

// A recursion of the gate run eight samples at a time on a fixed grid of the stream.
//
// Where a recursion is linear (v = a * previous + b * input), a block's eight values are one
// product: column j says what input j adds to them, column 8 what the value before the block
// adds. The recursion then waits once per block, not at every sample. Where the gate's law is not
// linear (a bound reached, a target arrived at, the gate held open), the values go sample by
// sample by the law itself, from the first row that the product would get wrong to the end of
// that block. Which rows come from the product depends only on the stream and its grid, never on
// how it was cut into calls: a block under way keeps its inputs so far, and a row never takes a
// later input (its column is zero there).

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "noise_gate/BlockGrid.h"
#include "noise_gate/VectorMath.h"

namespace dsp::noise_gate::detail
{
using Columns = double[9][8];

// The columns of v = a * previous + b * input, worked out the same way on every CPU.
inline void firstOrderColumns(double a, double b, Columns& columns)
{
    for (std::size_t j = 0; j < 9; ++j)
    {
        double v = j == 8 ? 1.0 : 0.0;
        for (std::size_t i = 0; i < 8; ++i)
        {
            v = a * v + (i == j ? b : 0.0);
            columns[j][i] = v;
        }
    }
}

// Moves the grid on by n samples that went by the law: the block under way goes by the law to
// its end.
inline void stepThrough(Grid& g, std::size_t n)
{
    if (n == 0)
        return;
    g.filled = (g.filled + n) % 8;
    g.stepping = g.filled != 0;
    if (g.filled == 0)
        std::fill(std::begin(g.inputs), std::end(g.inputs), 0.0);
}

// Row i of the block under way, summed in the order BlockRecursion sums its lanes.
inline double productRow(const Columns& columns, const Grid& g, std::size_t i)
{
    double v = g.inputs[0] * columns[0][i];
    for (std::size_t j = 1; j < 8; ++j)
        v += g.inputs[j] * columns[j][i];
    return v + g.start * columns[8][i];
}

// Runs n samples of one recursion. `value` is its latest value, u the inputs, out the values.
// startsPlain(value): whether a block may begin on the product. plain (vector_math::Bounds or
// HalfWay), called as plain(previous, v, u): whether the product's row v (after `previous`, for
// input u) is what the law gives; a row that is plain must leave a value that startsPlain takes.
// byLaw(k, value): the law's next value after `value` at sample k of the call.
template <typename StartsPlain, typename Plain, typename ByLaw>
void runOnGrid(Grid& g, double& value, const Columns& columns, const double* u, double* out, std::size_t n,
               StartsPlain&& startsPlain, const Plain& plain, ByLaw&& byLaw)
{
    std::size_t k = 0;
    while (k < n)
    {
        if (g.filled == 0 && startsPlain(value) && n - k >= 16)
        {
            // Whole blocks in one go, checked on whole vectors: those up to the first block with a
            // value that the law would not give stand; that block goes row by row below.
            const std::size_t good =
                vector_math::BlockRecursion(columns, value, u + k, out + k, (n - k) / 8, plain);
            k += 8 * good;
            if (good > 0)
                continue;
        }
        if (g.filled == 0)
        {
            g.start = value;
            g.stepping = !startsPlain(value);
        }
        const std::size_t i = g.filled;
        g.inputs[i] = u[k];
        if (!g.stepping)
        {
            const double v = productRow(columns, g, i);
            g.stepping = !plain(value, v, u[k]);
            if (!g.stepping)
                value = v;
        }
        if (g.stepping)
            value = byLaw(k, value);
        out[k++] = value;
        if (++g.filled == 8)
        {
            g.filled = 0;
            std::fill(std::begin(g.inputs), std::end(g.inputs), 0.0);
        }
    }
}
} // namespace dsp::noise_gate::detail
