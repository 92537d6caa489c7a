#pragma once

// The WaveNet structure of a model file, read from either config form (the 0.5 form with one
// kernel size / activation / "gated" per layer array, or the 0.7 form with per-layer lists), and
// its weights unpacked in file order.

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/activations.h"

namespace nam::wavenet::detail
{
struct Layer
{
    int kernel = 1;
    int dilation = 1;
    activations::Activation act{activations::Activation::Type::Tanh};
    bool gated = false;
};

struct LayerArray
{
    int inputSize = 1, conditionSize = 1, channels = 1, bottleneck = 1;
    std::vector<Layer> layers;
    int headOut = 1, headKernel = 1;
    bool headBias = false;
    std::vector<int> slimChannels; // allowed channel counts when slimmable, else empty

    int convRows(const Layer& l) const { return l.gated ? 2 * bottleneck : bottleneck; }
};

struct Topology
{
    std::vector<LayerArray> arrays;

    bool slimmable() const;
    // Receptive field: 1 + every layer's and head's reach into the past.
    int prewarmSamples() const;
    std::size_t weightCount() const;
    // Heap bytes one copy holds, counting its lists while they grow (memory estimates).
    std::size_t bytes() const;
};

// Heap bytes of one unpacked Weights of this topology beyond the weights themselves: the lists
// of per-layer vectors while they grow, and each vector's block overhead.
std::size_t weightListBytes(const Topology& topology);

Topology parseTopology(const nlohmann::json& config);

template <typename T> struct BasicLayerWeights
{
    std::vector<T> conv, convBias, mixin, w1, b1;
};

template <typename T> struct BasicArrayWeights
{
    std::vector<T> rechannel;
    std::vector<BasicLayerWeights<T>> layers;
    std::vector<T> head, headBias; // headBias empty without a head bias
};

template <typename T> struct BasicWeights
{
    std::vector<BasicArrayWeights<T>> arrays;
    T headScale = 1;
};

using LayerWeights = BasicLayerWeights<float>;
using ArrayWeights = BasicArrayWeights<float>;
using Weights = BasicWeights<float>;

// The file's float weights in the sample type a model computes in.
template <typename T> BasicWeights<T> convertWeights(const Weights& w)
{
    const auto cv = [](const std::vector<float>& v) { return std::vector<T>(v.begin(), v.end()); };
    BasicWeights<T> out;
    out.headScale = static_cast<T>(w.headScale);
    for (const auto& a : w.arrays)
    {
        BasicArrayWeights<T> oa;
        oa.rechannel = cv(a.rechannel);
        for (const auto& l : a.layers)
            oa.layers.push_back({cv(l.conv), cv(l.convBias), cv(l.mixin), cv(l.w1), cv(l.b1)});
        oa.head = cv(a.head);
        oa.headBias = cv(a.headBias);
        out.arrays.push_back(std::move(oa));
    }
    return out;
}

// Checks the count exactly ("WaveNet: expected N weights, got M").
Weights unpack(const Topology& topology, const std::vector<float>& flat);

// The model a slimmable WaveNet runs at size v (see DESIGN notes in the README): each slimmable
// array keeps the leading channels of every tensor.
void slice(const Topology& full, const Weights& fullWeights, double size, Topology& topology,
           Weights& weights);
} // namespace nam::wavenet::detail
