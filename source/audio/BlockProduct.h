#pragma once

#include <cstddef>

// The step of a recursive filter run eight samples at a time (BiquadPairBlocks, RBJHighPass): a
// block's outputs, and whatever of the next state they do not already hold, are one matrix times
// the block's eight inputs and four state values. Lanes is a vector of the matrix's rows; column j
// of the matrix (j < 8) is what input j adds to them, column 8 + k what state value k adds.

namespace block_product
{
inline constexpr int inputs = 8;

// The columns into vectors, once per run.
template <typename Lanes, typename Sample, std::size_t Rows>
__attribute__((always_inline)) inline void load(const Sample (&columns)[inputs + 4][Rows],
                                                Lanes (&m)[inputs + 4]) noexcept
{
    static_assert(sizeof(Lanes) == sizeof(columns[0]));
    for (int j = 0; j < inputs + 4; ++j)
        __builtin_memcpy(&m[j], columns[j], sizeof m[j]);
}

// One block's product, in one fixed order: the inputs' part, then the state's (summed apart so
// that the one recursion left waits on four products and two sums per block). Inputs not yet
// seen are zero and a row never takes a later input (its column is zero there), so a block that
// is still filling gives its rows exactly as the whole block does.
// (Written to v rather than returned: a vector this wide returned by value changes the calling
// convention between the builds.)
template <typename Lanes, typename Sample>
__attribute__((always_inline)) inline void of(const Lanes (&m)[inputs + 4], const Sample* x,
                                              const Sample (&s)[4], Lanes& v) noexcept
{
    Lanes sum = x[0] * m[0];
    for (int j = 1; j < inputs; ++j)
        sum += x[j] * m[j];
    v = sum + ((s[0] * m[inputs] + s[1] * m[inputs + 1]) + (s[2] * m[inputs + 2] + s[3] * m[inputs + 3]));
}
} // namespace block_product
