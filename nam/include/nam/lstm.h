#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace nam::lstm
{
// Config parser for "LSTM": {"num_layers", "input_size" (1), "hidden_size"}, gates in i, f, g, o order.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
} // namespace nam::lstm
