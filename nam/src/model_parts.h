#pragma once

// One model object read and checked, its architecture's config parsed and its weights read, ready
// to build: get_dsp builds it at once, a container keeps one per submodel until it builds them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace nam::detail
{
// The top-level fields of a model object, checked (version, types) but not read further.
struct ModelFields
{
    const std::string& architecture;
    const nlohmann::json& config;
    const nlohmann::json& weights; // a list, or floats read from text (weight_count)
    double sampleRate;
};
ModelFields readFields(const nlohmann::json& model);

struct ModelParts
{
    std::string architecture;
    std::unique_ptr<ModelConfig> config;
    std::vector<float> weights;
    double sampleRate = -1.0;
    std::optional<double> loudness, inputLevel, outputLevel;
};

// Throws like get_dsp on a bad model object. With options.maxMemoryBytes set, the model's memory
// estimate is checked first, before its config is parsed or its weights are read.
ModelParts readModel(const nlohmann::json& model, const DspLoadOptions& options);

// Builds the parts' model from the given weights and applies the metadata and options.
std::unique_ptr<DSP> buildModel(const ModelParts& parts, std::vector<float> weights,
                                const DspLoadOptions& options);
} // namespace nam::detail
