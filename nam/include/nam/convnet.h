#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace nam::convnet
{
// Config parser for "ConvNet": {"channels", "dilations", "batchnorm", "activation"}: kernel-2 dilated
// blocks with optional batchnorm, then a 1x1 head.
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
} // namespace nam::convnet
