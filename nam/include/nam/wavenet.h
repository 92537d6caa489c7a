#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace nam::wavenet
{
// Config parser for "WaveNet". A file whose layer arrays carry "slimmable" builds a slimmable model.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);

// How a WaveNet is computed. Automatic: the fused float path for the profile shape (one layer
// array, 3 channels, LeakyReLU, kernels 6 and 15), the general path in double for small models
// (up to 8192 weights) and in float for larger ones. The others force the general path in one
// precision (for comparisons in tests and benchmarks).
enum class Path
{
    Automatic,
    GeneralFloat,
    GeneralDouble
};

// Builds a WaveNet straight from its "config" object and flat weights.
std::unique_ptr<DSP> build(const nlohmann::json& config, const std::vector<float>& weights, double sampleRate,
                           Path path = Path::Automatic);

// True when model is a WaveNet (plain or slimmable) whose current network runs the fused path.
bool uses_fast_path(const DSP& model);
} // namespace nam::wavenet
