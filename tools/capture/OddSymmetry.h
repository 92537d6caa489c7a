#pragma once

#include <cstddef>
#include <vector>

#include "WaveNetShape.h"

namespace capture
{
// Ties a network's weights so that its output turns over exactly with its input: f(-x) = -f(x),
// which a symmetric pedal (the same clipping on both half-waves) obeys and which no amount of
// training teaches a free network exactly, so it invents even harmonics.
//
// The layer channels come in pairs (0,1), (2,3), ... and an odd count leaves the last one on its
// own; the residual channel of a paired layer channel turns over with the input (odd), the one of
// a lone channel does not (even). When the input turns over, each pair swaps its values and the
// odd residual channels change sign; LeakyReLU commutes with the swap, so the whole network maps
// onto itself if and only if:
//   rechannel:  no weight into an even channel;
//   conv:       the pair's second row is the first times the input channel's sign; a lone row
//               reads even channels only; the pair's biases are equal;
//   mix-in:     the pair's weights are opposite; a lone channel has none;
//   1x1:        the pair's second column is the first times the residual channel's sign; a lone
//               column writes even channels only; biases only on even channels;
//   head:       the pair's taps are opposite, a lone channel's zero, no head bias.
// The even channels still carry something useful: a pair's sum is an envelope of the playing,
// which can move the pairs' working point (the feel of a pedal that sags or compresses).
class OddSymmetry
{
  public:
    explicit OddSymmetry(const WaveNetShape& shape);

    // Puts a weight vector on the symmetric set: tied entries take their (signed) mean, forced
    // zeros become zero. Applied to a gradient it gives the steepest descent within the set.
    void project(float* values) const { apply(values); }
    void project(double* values) const { apply(values); }
    // The same for starting weights, copying each pair's first entry instead of averaging (keeps
    // the drawn scale).
    void tie(float* weights) const;

  private:
    struct Tie
    {
        std::size_t first, second;
        float sign; // second = sign * first
    };
    template <typename T> void apply(T* v) const
    {
        for (const auto& t : ties)
        {
            const T mean = (v[t.first] + static_cast<T>(t.sign) * v[t.second]) / T(2);
            v[t.first] = mean;
            v[t.second] = static_cast<T>(t.sign) * mean;
        }
        for (const auto z : zeros)
            v[z] = T(0);
    }

    std::vector<Tie> ties;
    std::vector<std::size_t> zeros;
};
} // namespace capture
