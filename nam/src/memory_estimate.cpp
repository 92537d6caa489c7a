/*
 * Estimates how much memory a model needs from its JSON description and block length, without
 * building it. The architecture name selects an estimator, and the flat weight list is added to
 * its result.
 */
#include "memory_estimate.h"

#include <algorithm>
#include <string>

#include "json_read.h"
#include "model_parts.h"
#include "nam/model_text.h"

namespace nam::detail
{
// A block length of 512 gives 2 * 512 doubles, 8192 bytes, plus the overheads; zero or negative
// lengths count as 1.
std::size_t prewarmBytes(int maxBlock)
{
    // DSP::prewarm feeds silence in blocks of at most 4096 samples, one input and one output channel.
    const std::size_t block = static_cast<std::size_t>(std::clamp(maxBlock, 1, 4096));
    return 2 * block * sizeof(double) + 6 * kBlockOverheadBytes;
}

// Architectures are matched by exact name. One that is registered but has no estimator gets a
// different message from one that is not registered, so adding an architecture means adding a
// branch here too.
std::size_t modelBytes(const nlohmann::json& model, int maxBlock)
{
    const ModelFields fields = readFields(model);
    maxBlock = std::max(maxBlock, 1);
    const std::string& name = fields.architecture;
    std::size_t bytes = 0;
    if (name == "Linear")
        bytes = linearBytes(fields.config, maxBlock);
    else if (name == "ConvNet")
        bytes = convnetBytes(fields.config, maxBlock);
    else if (name == "LSTM")
        bytes = lstmBytes(fields.config, maxBlock);
    else if (name == "WaveNet")
        bytes = wavenetBytes(fields.config, false, maxBlock);
    else if (name == "SlimmableWavenet")
        bytes = wavenetBytes(fields.config, true, maxBlock);
    else if (name == "SlimmableContainer")
        bytes = containerBytes(fields.config, maxBlock);
    else if (ConfigParserRegistry::instance().has(name))
        fail("no memory estimate for architecture '" + shortText(name) + "'");
    else
        fail(unsupportedArchitecture(name));
    // The flat weight list as get_dsp reads it.
    return addBytes(bytes, weight_count(fields.weights) * sizeof(float) + kBlockOverheadBytes);
}
} // namespace nam::detail
