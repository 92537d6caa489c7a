#pragma once

// Building models from the public model-file format (JSON): the architecture registry and get_dsp.

#include <cstddef>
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
    // Throws std::runtime_error("unsupported architecture 'name'") when no parser is registered for name.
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
    // With a bound, get_dsp refuses a model whose memory_estimate for maxBufferSize exceeds it
    // ("needs about 170 MB to run; at most 64 MB allowed") before allocating any of it. 0: no bound.
    std::size_t maxMemoryBytes = 0;
    // The largest block the model will be asked to process, for the estimate. Resetting the model
    // (Reset, SetMaxBufferSize) for larger blocks grows its buffers beyond the estimate: keeping to
    // it is the caller's part.
    int maxBufferSize = 4096;
};

// Builds a model from one model object ("version", "architecture", "config", "weights", optional
// "sample_rate" and "metadata"). Throws std::runtime_error or a JSON exception on bad input, with a
// short one-line message naming the problem ("unsupported architecture 'Transformer'"). Never
// copies, prints or recurses over the JSON, so values of any depth are safe to pass.
std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, DspLoadOptions options = {});

// An upper bound, in bytes, of the memory get_dsp(model) and then Reset(rate, maxBufferSize),
// prewarm, SetSlimmableSize and process allocate at their peak, not counting the JSON itself.
// A container counts every submodel, since it builds them all. Reads only the configuration
// (nothing the size of the model is allocated); throws like get_dsp on a malformed one, and for an
// architecture registered by the caller ("no memory estimate for architecture 'X'").
std::size_t memory_estimate(const nlohmann::json& model, int maxBufferSize);
} // namespace nam
