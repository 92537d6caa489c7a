#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"
#include "nam/slimmable.h"

namespace nam::slimmable_wavenet
{
// Config parser for "SlimmableWavenet": a WaveNet whose layer arrays may carry
// "slimmable": {"method": "slice_channels_uniform", "kwargs": {"allowed_channels": [...]}}.
// The built model is always a SlimmableModel (at full size until told otherwise).
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate);
} // namespace nam::slimmable_wavenet
