#pragma once

#include <algorithm>
#include <cstddef>

namespace dsp::noise_gate::detail
{
// Where one of the gate's recursions stands on its eight-sample grid of the stream (see
// src/GridRecursion.h).
struct Grid
{
    double start = 0.0;    // the value before the block under way
    double inputs[8] = {}; // its inputs so far (the rest zero)
    std::size_t filled = 0;
    bool stepping = false; // gone by the law for the rest of this block

    // Alike in all that the rest of the block depends on (which, once it goes by the law, is
    // where it stands and nothing else).
    bool operator==(const Grid& o) const
    {
        return filled == o.filled && stepping == o.stepping &&
               (stepping || (start == o.start && std::equal(inputs, inputs + filled, o.inputs)));
    }
};
} // namespace dsp::noise_gate::detail
