#pragma once

#include "RBJBiquad.h"

// Two float biquad sections in series (a fourth-order filter) run eight samples at a time. One
// sample at a time, every sample waits on the one before through both recursions. In state-space
// form, eight outputs and the next state are one matrix times the eight inputs and the state, so
// the wait is one step per eight samples and the rest is independent multiply-adds across a
// vector. The matrix comes from the sections' own coefficients (worked out in double, rounded
// once), so this is the same filter to within float rounding, and its state is the sections' own:
// a run may stop at any sample and the sections go on one sample at a time from there.
class BiquadPairBlocks
{
  public:
    static constexpr int block = 8;

    // Works out the matrix for these two sections' coefficients (their states play no part).
    void design(const RBJBiquad& first, const RBJBiquad& second) noexcept;

    // Filters x into y (which may be x), n samples, carrying the sections' states: whole blocks
    // through the matrix, the rest one sample at a time.
    void run(RBJBiquad& first, RBJBiquad& second, const float* x, float* y, int n) const noexcept;

  private:
    // Column j < 8: what input sample j adds to the eight outputs (lanes 0-7) and to the next
    // state (lanes 8-11: first.s1, first.s2, second.s1, second.s2); column 8 + k: what state k adds.
    float columns[block + 4][16] = {};
};
