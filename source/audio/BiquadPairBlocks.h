#pragma once

#include "RBJBiquad.h"

// Two float biquad sections in series (a fourth-order filter) run eight samples at a time. One
// sample at a time, every sample waits on the one before through both recursions. In state-space
// form, eight outputs and the next state are one matrix times the eight inputs and the state, so
// the wait is one step per eight samples and the rest is independent multiply-adds across a
// vector. The matrix comes from the sections' coefficients (worked out in double, rounded once),
// so this is the same filter to within float rounding.
//
// The blocks lie on a fixed grid of the stream, not of the calls: a call that ends inside a block
// keeps that block's inputs so far and its starting state, and each output is always the same row
// of the same block product. So the result does not depend on how the stream is cut into calls.
class BiquadPairBlocks
{
  public:
    static constexpr int block = 8;

    // The running state: the block under way, its inputs so far and the state it started from.
    struct State
    {
        float start[4] = {}; // first section's s1, s2, second's s1, s2 (transposed direct form II)
        float inputs[block] = {};
        int filled = 0;

        void reset() noexcept { *this = State{}; }
        bool finite() const noexcept;
    };

    // Works out the matrix for these two sections' coefficients.
    void design(const RBJBiquad& first, const RBJBiquad& second) noexcept;

    // Filters x into y (which may be x), n samples, carrying the state.
    void run(State& state, const float* x, float* y, int n) const noexcept;
    // Two streams in place, side by side (their recursions do not wait on each other); each gives
    // what run() would.
    void runPair(State& a, float* x, State& b, float* y, int n) const noexcept;

  private:
    // Column j < 8: what input sample j adds to the eight outputs (lanes 0-7) and to the next
    // state (lanes 8-11); column 8 + k: what state k adds. Lanes 12-15 stay zero.
    float columns[block + 4][16] = {};
};
