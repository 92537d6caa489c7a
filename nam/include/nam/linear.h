#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace nam::linear
{
// Config parser for "Linear": {"receptive_field": R, "bias": bool}. y[t] = bias + sum_k w[k] x[t - k].
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
} // namespace nam::linear
