#pragma once

// A runnable WaveNet processing whole blocks channel-major. Two ways to run a layer: the general
// one (convolution, mixin, activation, head sum and residual as separate passes over the block,
// any widths, gating and activation), in float or double, and a fused float one for
// single-array, three-channel, ungated LeakyReLU models with kernels of 6 and 15 (the shape of
// our profiles), which does a whole layer in one pass with the block's data in registers.

#include <memory>
#include <vector>

#include "kernels/kernels.h"
#include "nam/dsp.h"
#include "nam/wavenet.h"
#include "signal_rows.h"
#include "wavenet/topology.h"

namespace nam::wavenet::detail
{
template <typename T> class Model final : public DSP
{
  public:
    Model(Topology topology, const Weights& weights, double expectedSampleRate, bool allowFused);

    void process(double** input, double** output, int numFrames) override;
    int GetPrewarmSamples() override { return topology.prewarmSamples(); }
    // Computes the settled silent state directly (one step of each layer with its history filled).
    void prewarm() override;
    void SetMaxBufferSize(int maxBufferSize) override;
    bool CanCopyStateFrom(const DSP& other) const override;
    bool CopyStateFrom(const DSP& other) override;

    bool fused() const { return useFused; }

  private:
    using Rows = nam::detail::BasicSignalRows<T>;
    struct ArrayState
    {
        std::vector<Rows> inputs; // residual input of each layer
        Rows residualOut;         // final residual, when another array follows
        Rows headSum;             // head accumulator
    };

    void runBlock(const double* in, double* out, int n);
    void runArray(std::size_t k, int n);
    void runLayer(std::size_t k, std::size_t l, int n);
    // The fused path's layer calls: built with the buffers, given the block's rows per block.
    void buildFusedCalls();
    void runFusedLayers(int n);

    Topology topology;
    BasicWeights<T> w;
    const kernels::Table& table;
    const kernels::Ops<T>& k;
    bool useFused;
    activations::Activation gate{activations::Activation::Type::Sigmoid};
    std::vector<ArrayState> arrays;
    Rows x, z, y; // input block, a layer's pre-activation, output block
    std::vector<kernels::ProfileLayerCall> fusedCalls;
    std::vector<float> firstTaps; // the fused first layer's taps on the input
    bool settling = false;
};

// True for the shape the fused float path runs.
bool fusedShape(const Topology& topology);

// Chooses the implementation: Automatic takes the fused path for the profile shape, double for
// small models (exact enough to sit well inside float rounding of the result, and cheap), and
// float for large ones.
std::unique_ptr<DSP> makeModel(Topology topology, const Weights& weights, double expectedSampleRate,
                               Path path);
bool isFused(const DSP& model);

// The sample size, in bytes, of the model makeModel's Automatic choice builds.
std::size_t automaticSampleSize(const Topology& topology);
// Heap bytes a Model computing in samples of sampleSize bytes holds once sized for maxBlock, with
// the buffers it had at the default size before (memory estimates).
std::size_t modelBytes(const Topology& topology, std::size_t sampleSize, int maxBlock);
} // namespace nam::wavenet::detail
