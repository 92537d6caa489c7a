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

struct Spec
{
    std::vector<LayerArray> arrays;

    bool slimmable() const;
    // Receptive field: 1 + every layer's and head's reach into the past.
    int prewarmSamples() const;
    std::size_t weightCount() const;
};

Spec parseSpec(const nlohmann::json& config);

struct LayerWeights
{
    std::vector<float> conv, convBias, mixin, w1, b1;
};

struct ArrayWeights
{
    std::vector<float> rechannel;
    std::vector<LayerWeights> layers;
    std::vector<float> head, headBias; // headBias empty without a head bias
};

struct Weights
{
    std::vector<ArrayWeights> arrays;
    float headScale = 1.0f;
};

// Checks the count exactly ("WaveNet: expected N weights, got M").
Weights unpack(const Spec& spec, const std::vector<float>& flat);

// The model a slimmable WaveNet runs at size v (see DESIGN notes in the README): each slimmable
// array keeps the leading channels of every tensor.
void slice(const Spec& full, const Weights& fullWeights, double size, Spec& spec, Weights& weights);
} // namespace nam::wavenet::detail
