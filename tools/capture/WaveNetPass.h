#pragma once

#include <vector>

#include "WaveNetShape.h"

namespace capture
{
// What one forward pass over a segment keeps for its backward pass, and the backward pass's own
// buffers. A segment of n input samples gives n - receptiveField + 1 outputs, each aligned with
// its newest input sample (the first receptiveField - 1 inputs are only context). Every signal is
// stored channel by channel, so the inner loops run along time.
template <typename T> struct PassScratch
{
    PassScratch(const WaveNetShape& shape, int inputLength);

    WaveNetShape shape;
    WeightLayout layout;
    int inputLength;
    std::vector<int> lengths;      // lengths[i]: samples of layer i's input; lengths[layers]: last output
    std::vector<std::vector<T>> h; // residual input of each layer
    std::vector<std::vector<T>> a; // activation of each layer
    std::vector<T> sum;            // head input: the activations summed over the layers
    std::vector<T> y;              // the outputs
    std::vector<T> gradSum, gradResidual, gradResidualNext;
    std::vector<T> gradZ; // C rows gradZStride apart, each after gradZPad zeros
    long gradZPad = 0, gradZStride = 0;
    std::vector<T> flipped; // a layer's weights rearranged for the transposed convolution
    const T* x = nullptr;

    int outputLength() const { return static_cast<int>(y.size()); }
};

// Runs the network over x (scratch.inputLength samples) into scratch.y.
template <typename T> void forward(PassScratch<T>& scratch, const T* weights, const T* x);
// Adds the gradient of a loss to `gradient` (one entry per weight; the head scale gets none: it
// is fixed), given the loss's gradient gy with respect to each output of the last forward pass.
template <typename T> void backward(PassScratch<T>& scratch, const T* weights, const T* gy, T* gradient);

// Name of the instruction set the float passes run with ("avx512", "avx2" or "generic").
const char* passInstructionSet();
} // namespace capture
