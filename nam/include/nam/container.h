#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"
#include "nam/slimmable.h"

namespace nam::container
{
// Config parser for "SlimmableContainer": {"submodels": [{"max_value": v, "model": {...}}, ...]}
// with max_value strictly ascending and the last >= 1, at most 16 submodels. Each "model" is a complete
// model object; all are read when the config is parsed and built by create.
// The built model is a SlimmableModel running the last submodel until SetSlimmableSize(v) picks
// the first one with v < max_value (or the last).
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
} // namespace nam::container
