/*
 * Keeps one process-wide table from architecture name to the function that parses that
 * architecture's config, guarded by a mutex. Callers reach it through instance(), which fills in
 * the built-in names on first use, and may add their own with registerParser. A lookup in parse
 * copies the function out under the lock, then runs it on the config and hands over the result.
 */
#include <stdexcept>

#include "json_read.h"
#include "nam/container.h"
#include "nam/convnet.h"
#include "nam/get_dsp.h"
#include "nam/linear.h"
#include "nam/lstm.h"
#include "nam/slimmable_wavenet.h"
#include "nam/wavenet.h"

namespace nam
{
ConfigParserRegistry& ConfigParserRegistry::instance()
{
    // Registering our own architectures here means get_dsp works without any set-up call;
    // a caller that registers the same names first checks has() and finds them.
    static ConfigParserRegistry registry;
    // Initialised once, even when several threads make the first call together. It uses registry
    // directly because calling instance() here would re-enter this initialiser.
    static const bool builtIns = []
    {
        registry.registerParser("Linear", linear::create_config);
        registry.registerParser("ConvNet", convnet::create_config);
        registry.registerParser("LSTM", lstm::create_config);
        registry.registerParser("WaveNet", wavenet::create_config);
        registry.registerParser("SlimmableWavenet", slimmable_wavenet::create_config);
        registry.registerParser("SlimmableContainer", container::create_config);
        return true;
    }();
    (void)builtIns;
    return registry;
}

bool ConfigParserRegistry::has(const std::string& name) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return parsers.count(name) != 0;
}

void ConfigParserRegistry::registerParser(const std::string& name, ConfigParser parser)
{
    const std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry alone, so a duplicate name throws and the first parser
    // stays in force.
    if (!parsers.emplace(name, std::move(parser)).second)
        throw std::runtime_error("Config parser already registered for: " + name);
}

std::unique_ptr<ModelConfig>
ConfigParserRegistry::parse(const std::string& name, const nlohmann::json& config, double sampleRate) const
{
    ConfigParser parser;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = parsers.find(name);
        if (it == parsers.end())
            throw std::runtime_error(detail::unsupportedArchitecture(name));
        parser = it->second; // called outside the lock: a container's parser builds its submodels
    }
    // registerParser accepts an empty parser, so that case surfaces here, on first use.
    if (!parser)
        throw std::runtime_error("Config parser for \"" + name + "\" is empty");
    auto config_ = parser(config, sampleRate);
    if (!config_)
        throw std::runtime_error("Config parser for \"" + name + "\" returned nothing");
    return config_;
}
} // namespace nam
