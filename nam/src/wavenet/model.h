#pragma once

// A runnable WaveNet in float, processing whole blocks channel-major. Two ways to run a layer:
// the general one (convolution, mixin, activation, head sum and residual as separate passes over
// the block, any widths, gating and activation) and a fused one for single-array, three-channel,
// ungated LeakyReLU models with kernels of 6 and 15 (the shape of our profiles), which does
// a whole layer in one pass with the block's data in registers.

#include <vector>

#include "kernels/kernels.h"
#include "nam/dsp.h"
#include "signal_rows.h"
#include "wavenet/spec.h"

namespace nam::wavenet::detail
{
class Model final : public DSP
{
  public:
    Model(Spec spec, Weights weights, double expectedSampleRate, bool allowFused);

    void process(double** input, double** output, int numFrames) override;
    int GetPrewarmSamples() override { return spec.prewarmSamples(); }
    // Computes the settled silent state directly (one step of each layer with its history filled).
    void prewarm() override;
    void SetMaxBufferSize(int maxBufferSize) override;

    bool fused() const { return useFused; }
    static bool fusedShape(const Spec& spec);

  private:
    struct ArrayState
    {
        std::vector<nam::detail::SignalRows> inputs; // residual input of each layer
        nam::detail::SignalRows residualOut;         // final residual, when another array follows
        nam::detail::SignalRows headSum;             // head accumulator
    };

    void runBlock(const double* in, double* out, int n);
    void runArray(std::size_t k, int n);
    void runLayer(std::size_t k, std::size_t l, int n, bool settle);

    Spec spec;
    Weights w;
    const kernels::Table& k;
    bool useFused;
    activations::Activation gate{activations::Activation::Type::Sigmoid};
    std::vector<ArrayState> arrays;
    nam::detail::SignalRows x, z, y; // input block, a layer's pre-activation, output block
    bool settling = false;
};
} // namespace nam::wavenet::detail
