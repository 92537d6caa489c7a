/*
 * Filters audio in place by multiplying blocks of eight inputs plus four state values by a matrix
 * that design derives from the coefficients. The process calls first complete a block left open by
 * the last call, then run whole blocks straight from the buffer, then park the remainder in
 * pending. Outputs come from the columns and never directly from b0 to a2, so a coefficient change
 * takes effect only through design. The state members move on only when a block completes or
 * settle closes it early.
 */
#include "RBJHighPass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "BlockProduct.h"
#include "VectorClones.h"

namespace
{
constexpr int B = RBJHighPass::block;
using Lanes = double __attribute__((vector_size(8 * B)));
// A block's size is also the number of inputs the product routines take, so the two constants must
// change together.
static_assert(B == block_product::inputs);
using Columns = double[B + 4][B];

// Whole blocks of N channels in place, side by side; state is x1, x2, y1, y2 per channel.
template <std::size_t N>
__attribute__((always_inline)) inline void wholeBlocks(const Columns* const (&columns)[N],
                                                       double (&state)[N][4], double* const (&data)[N],
                                                       int blocks) noexcept
{
    Lanes m[N][B + 4];
    for (std::size_t c = 0; c < N; ++c)
        block_product::load(*columns[c], m[c]);
    for (int b = 0; b < blocks; ++b)
        for (std::size_t c = 0; c < N; ++c)
        {
            double* x = data[c] + b * B;
            Lanes v;
            block_product::of(m[c], x, state[c], v);
            // The inputs are saved before the outputs overwrite them in place: x2 and x1 become
            // x[6] and x[7], ready for the next block.
            state[c][1] = x[B - 2];
            state[c][0] = x[B - 1];
            for (int i = 0; i < B; ++i)
                x[i] = v[i];
            state[c][3] = v[B - 2];
            state[c][2] = v[B - 1];
        }
}

VECTOR_CLONES void oneChannelBlocks(const Columns& columns, double (&state)[4], double* data,
                                    int blocks) noexcept
{
    const Columns* const c[1] = {&columns};
    double s[1][4] = {{state[0], state[1], state[2], state[3]}};
    double* const d[1] = {data};
    wholeBlocks<1>(c, s, d, blocks);
    std::copy_n(s[0], 4, state);
}

VECTOR_CLONES void twoChannelBlocks(const Columns& left, double (&leftState)[4], double* leftData,
                                    const Columns& right, double (&rightState)[4], double* rightData,
                                    int blocks) noexcept
{
    const Columns* const c[2] = {&left, &right};
    double s[2][4] = {{leftState[0], leftState[1], leftState[2], leftState[3]},
                      {rightState[0], rightState[1], rightState[2], rightState[3]}};
    double* const d[2] = {leftData, rightData};
    wholeBlocks<2>(c, s, d, blocks);
    std::copy_n(s[0], 4, leftState);
    std::copy_n(s[1], 4, rightState);
}

// Computes all eight rows but writes only the requested ones, starting at y[0]: from 5 to 7 puts
// rows 5 and 6 into y[0] and y[1].
VECTOR_CLONES void rowsOf(const Columns& columns, const double* inputs, const double (&state)[4], int from,
                          int to, double* y) noexcept
{
    Lanes m[B + 4];
    block_product::load(columns, m);
    Lanes v;
    block_product::of(m, inputs, state, v);
    for (int i = from; i < to; ++i)
        y[i - from] = v[i];
}
} // namespace

void RBJHighPass::design() noexcept
{
    // The system is linear: each column is its response over one block to a unit input at
    // sample j (from rest), or to a unit state value (with no input).
    for (int j = 0; j < block + 4; ++j)
    {
        // Columns 8 to 11 start from one unit state value, so j = 9 sets x2. For an input column,
        // rows before j stay zero, since an output cannot depend on later input; column 0 begins
        // b0, then b1 - a1 * b0.
        double s[4] = {}; // x1, x2, y1, y2
        if (j >= block)
            s[j - block] = 1.0;
        for (int i = 0; i < block; ++i)
        {
            const double x = i == j ? 1.0 : 0.0;
            const double y = b0 * x + b1 * s[0] + b2 * s[1] - a1 * s[2] - a2 * s[3];
            s[1] = s[0];
            s[0] = x;
            s[3] = s[2];
            s[2] = y;
            columns[j][i] = y;
        }
    }
}

void RBJHighPass::setParams(double sampleRate, double frequency, double q) noexcept
{
    // The negated comparisons also refuse NaN, which a plain <= 0 test would let through.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !std::isfinite(frequency) || !(q > 0.0))
        return;
    // Must come before the coefficients change: the open block's outputs were made with the old
    // columns, and its history has to be computed with those same columns.
    settle();
    const double fe = frequency < 1.0 ? 1.0 : std::min(frequency, 0.45 * sampleRate);
    const double w0 = 6.283185307179586 * fe / sampleRate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    // b1 is -2 * b0, so the numerator sums to zero and a constant input decays to nothing.
    b0 = ((1.0 + c) / 2.0) / a0;
    b2 = b0;
    b1 = -(1.0 + c) / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
    design();
}

void RBJHighPass::reset() noexcept
{
    x1 = x2 = y1 = y2 = 0.0;
    std::fill(std::begin(pending), std::end(pending), 0.0);
    filled = 0;
}

bool RBJHighPass::sameStateAs(const RBJHighPass& other) const noexcept
{
    // Equality is exact, and the coefficients are not compared. A state holding NaN equals
    // nothing, not even itself.
    return x1 == other.x1 && x2 == other.x2 && y1 == other.y1 && y2 == other.y2 && filled == other.filled &&
           std::equal(pending, pending + filled, other.pending);
}

void RBJHighPass::partialRows(int from, int to, double* y) const noexcept
{
    const double state[4] = {x1, x2, y1, y2};
    rowsOf(columns, pending, state, from, to, y);
}

void RBJHighPass::takeIntoBlock(double* data, int n) noexcept
{
    // With filled at 5 and n at 10, take is 3: the samples go to slots 5 to 7, the block
    // completes, and rows 5 to 7 are returned. Rows already delivered do not change as later
    // inputs arrive.
    const int from = filled;
    const int take = std::min(block - from, n);
    std::copy_n(data, take, pending + from);
    filled += take;
    if (filled < block)
    {
        partialRows(from, filled, data);
        return;
    }
    double rows[block];
    partialRows(0, block, rows);
    std::copy_n(rows + from, take, data);
    x2 = pending[block - 2];
    x1 = pending[block - 1];
    y2 = rows[block - 2];
    y1 = rows[block - 1];
    std::fill(std::begin(pending), std::end(pending), 0.0);
    filled = 0;
}

void RBJHighPass::settle() noexcept
{
    if (filled == 0)
        return;
    double rows[block];
    partialRows(0, filled, rows);
    const int k = filled;
    const double lastIn = pending[k - 1], lastOut = rows[k - 1];
    // With a single pending sample, the one before it is the old x1 or y1, so both are read here
    // before being overwritten below.
    x2 = k >= 2 ? pending[k - 2] : x1;
    y2 = k >= 2 ? rows[k - 2] : y1;
    x1 = lastIn;
    y1 = lastOut;
    std::fill(std::begin(pending), std::end(pending), 0.0);
    filled = 0;
}

void RBJHighPass::process(std::vector<double>& buffer, int numSamples) noexcept
{
    process(buffer.data(), std::min(numSamples, static_cast<int>(buffer.size())));
}

void RBJHighPass::process(double* data, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    int done = 0;
    if (filled > 0)
    {
        // With filled at 5 and 20 samples, 3 complete the block, 16 run as two whole blocks and 1
        // stays pending. If the call ends inside the open block, blocks is 0 and the state passes
        // through unchanged.
        done = std::min(block - filled, numSamples);
        takeIntoBlock(data, done);
    }
    const int blocks = (numSamples - done) / block;
    double state[4] = {x1, x2, y1, y2};
    oneChannelBlocks(columns, state, data + done, blocks);
    x1 = state[0];
    x2 = state[1];
    y1 = state[2];
    y2 = state[3];
    done += blocks * block;
    if (done < numSamples)
        takeIntoBlock(data + done, numSamples - done);
}

void RBJHighPass::processPair(RBJHighPass& left, double* leftData, RBJHighPass& right, double* rightData,
                              int numSamples) noexcept
{
    // Side by side only on the same grid; otherwise one after the other (the same results).
    if (left.filled != right.filled || numSamples <= 0)
    {
        left.process(leftData, numSamples);
        right.process(rightData, numSamples);
        return;
    }
    int done = 0;
    if (left.filled > 0)
    {
        // Equal fill counts let one done value serve both channels, so they complete their blocks
        // together.
        done = std::min(block - left.filled, numSamples);
        left.takeIntoBlock(leftData, done);
        right.takeIntoBlock(rightData, done);
    }
    const int blocks = (numSamples - done) / block;
    double l[4] = {left.x1, left.x2, left.y1, left.y2};
    double r[4] = {right.x1, right.x2, right.y1, right.y2};
    twoChannelBlocks(left.columns, l, leftData + done, right.columns, r, rightData + done, blocks);
    left.x1 = l[0], left.x2 = l[1], left.y1 = l[2], left.y2 = l[3];
    right.x1 = r[0], right.x2 = r[1], right.y1 = r[2], right.y2 = r[3];
    done += blocks * block;
    if (done < numSamples)
    {
        left.takeIntoBlock(leftData + done, numSamples - done);
        right.takeIntoBlock(rightData + done, numSamples - done);
    }
}

void RBJHighPass::restartAfterBrokenInput(double level, const double* next, int numSamples) noexcept
{
    // NaN fails this comparison, so a NaN state counts as beyond the level.
    const auto within = [level](double v) { return std::abs(v) <= level; };
    if (within(x1) && within(x2) && within(y1) && within(y2) &&
        std::all_of(pending, pending + filled, within))
        return;
    // One loud sample in the coming block postpones the restart, as it would only drive the
    // cleared state out again.
    for (int i = 0; i < numSamples; ++i)
        if (std::abs(next[i]) > level)
            return;
    reset();
}

bool RBJHighPass::recoverIfBroken() noexcept
{
    // Pending inputs are checked too, because they become state once their block completes.
    const auto finite = [](double v) { return std::isfinite(v); };
    if (finite(x1) && finite(x2) && finite(y1) && finite(y2) &&
        std::all_of(pending, pending + filled, finite))
        return false;
    reset();
    return true;
}
