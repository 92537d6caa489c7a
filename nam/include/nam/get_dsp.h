#pragma once

// Building models from the public model-file format (JSON): the architecture registry and get_dsp.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"

namespace nam
{
// A parsed architecture configuration that can build a model once the weights are known.
class ModelConfig
{
  public:
    virtual ~ModelConfig() = default;
    // Builds the model from the flat weight list of the file. Throws on a weight-count mismatch.
    virtual std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) = 0;
};

using ConfigParser =
    std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double sampleRate)>;

// Process-wide table of architecture name -> config parser. Thread-safe. The six architectures this
// library implements ("Linear", "ConvNet", "LSTM", "WaveNet", "SlimmableWavenet",
// "SlimmableContainer") are registered when the registry is first used.
class ConfigParserRegistry
{
  public:
    static ConfigParserRegistry& instance();

    bool has(const std::string& name) const;
    // Throws std::runtime_error("Config parser already registered for: " + name) on a duplicate.
    void registerParser(const std::string& name, ConfigParser parser);
    // Throws std::runtime_error when no parser is registered for name.
    std::unique_ptr<ModelConfig> parse(const std::string& name, const nlohmann::json& config,
                                       double sampleRate) const;

  private:
    ConfigParserRegistry() = default;
    mutable std::mutex mutex;
    std::unordered_map<std::string, ConfigParser> parsers;
};

struct DspLoadOptions
{
    // Overrides the default (on) for the built model's prewarm-on-reset switch.
    std::optional<bool> prewarmOnReset;
};

// Builds a model from one model object ("version", "architecture", "config", "weights", optional
// "sample_rate" and "metadata"). Throws std::runtime_error or a JSON exception on bad input.
std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, DspLoadOptions options = {});
} // namespace nam
