#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace nam::wavenet
{
// Config parser for "WaveNet". A file whose layer arrays carry "slimmable" builds a slimmable model.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);

enum class Path
{
    Automatic, // the fused path when the model has the profile shape, else the general one
    General    // always the general path (for comparisons in tests and benchmarks)
};

// Builds a WaveNet straight from its "config" object and flat weights.
std::unique_ptr<DSP> build(const nlohmann::json& config, const std::vector<float>& weights, double sampleRate,
                           Path path = Path::Automatic);

// True when model is a WaveNet (plain or slimmable) whose current network runs the fused path.
bool uses_fast_path(const DSP& model);
} // namespace nam::wavenet
