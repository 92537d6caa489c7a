/*
 * Turns NAM model text, embedded or supplied by the caller, into a ResamplingNAM that is ready to
 * play. A profile index gives a file name, the name gives the embedded bytes, and the parsed JSON
 * is narrowed to one model object, which the NAM library builds and the wrapper fits to the host
 * rate. A failure on that path comes back as null. Registering the parsers is a separate step that
 * the load path does not run itself.
 */
#include "ProfileCatalogue.h"

#include <cstring>
#include <mutex>
#include <string>

#include <nam/get_dsp.h>
#include <nam/nam.h>

#include "BinaryData.h"

namespace profiles
{
namespace
{
// A name the registry already holds keeps its parser, so going through the list again replaces
// nothing.
void registerNamParserIfNeeded(const std::string& name, nam::ConfigParser factory)
{
    auto& registry = nam::ConfigParserRegistry::instance();
    if (!registry.has(name))
        registry.registerParser(name, std::move(factory));
}
} // namespace

void registerNamParsers()
{
    // If a registration throws, call_once leaves the flag unset and the next call runs the list
    // again, skipping the names that were added before the throw.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       registerNamParserIfNeeded("Linear", nam::linear::create_config);
                       registerNamParserIfNeeded("ConvNet", nam::convnet::create_config);
                       registerNamParserIfNeeded("LSTM", nam::lstm::create_config);
                       registerNamParserIfNeeded("WaveNet", nam::wavenet::create_config);
                       registerNamParserIfNeeded("SlimmableWavenet", nam::slimmable_wavenet::create_config);
                       registerNamParserIfNeeded("SlimmableContainer", nam::container::create_config);
                   });
}

EmbeddedFile findEmbeddedFile(const char* originalFileName) noexcept
{
    // The two BinaryData lists run in parallel, so the index of the matching file name also picks
    // the resource name to fetch. The first match settles the result, even when its data is empty.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (std::strcmp(BinaryData::originalFilenames[i], originalFileName) != 0)
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
        return data != nullptr && size > 0 ? EmbeddedFile{data, size} : EmbeddedFile{};
    }
    return {};
}

nlohmann::json selectModelObject(const nlohmann::json& document)
{
    // value() throws when "architecture" is present but not a string; buildFromModelText catches
    // that and returns null.
    if (!document.is_object() || document.value("architecture", std::string()) != "SlimmableContainer")
        return document;

    const auto config = document.find("config");
    if (config == document.end() || !config->is_object())
        return document;
    const auto submodels = config->find("submodels");
    if (submodels == config->end() || !submodels->is_array() || submodels->empty())
        return document;

    // Entries without a numeric max_value and an object for a model are passed over. With
    // max_value 0.5, 0.25 and 1.0 the second entry is chosen; on a tie the earlier one stays.
    const nlohmann::json* chosen = nullptr;
    double smallest = 0.0;
    for (const auto& entry : *submodels)
    {
        if (!entry.is_object())
            continue;
        const auto maxValue = entry.find("max_value");
        const auto model = entry.find("model");
        if (maxValue == entry.end() || !maxValue->is_number() || model == entry.end() || !model->is_object())
            continue;
        const double v = maxValue->get<double>();
        if (chosen == nullptr || v < smallest)
        {
            chosen = &*model;
            smallest = v;
        }
    }
    if (chosen == nullptr)
        return document;

    nlohmann::json selected = *chosen;
    // The submodel's own values win. Without a sample rate from either place, ResamplingNAM would
    // run the model at its default rate.
    for (const char* key : {"sample_rate", "metadata"})
        if (!selected.contains(key) && document.contains(key))
            selected[key] = document[key];
    return selected;
}

std::unique_ptr<ResamplingNAM> buildFromModelText(const char* text, std::size_t size, double hostRate,
                                                  int maxBlock) noexcept
{
    try
    {
        // Exceptions are switched on here, so malformed text ends in the catch below.
        const auto document = nlohmann::json::parse(text, text + size, nullptr, true, false);
        const auto modelObject = selectModelObject(document);
        if (modelObject.is_null() ||
            ((modelObject.is_object() || modelObject.is_array()) && modelObject.empty()))
            return nullptr;

        nam::DspLoadOptions options;
        // The wrapper's constructor and the Reset below both reset the model. Prewarming is held
        // back so that it runs once, at the final rate and block size.
        options.prewarmOnReset = false;
        auto model = nam::get_dsp(modelObject, options);
        if (model == nullptr)
            return nullptr;

        if (auto* slimmable = dynamic_cast<nam::SlimmableModel*>(model.get()))
            slimmable->SetSlimmableSize(0.0);
        model->SetPrewarmOnReset(false);

        auto wrapper = std::make_unique<ResamplingNAM>(std::move(model), hostRate);
        wrapper->Reset(hostRate, maxBlock);
        wrapper->prewarm();
        return wrapper;
    }
    catch (...)
    {
        return nullptr;
    }
}

std::unique_ptr<ResamplingNAM> loadProfileByIndex(int profileIndex, double hostRate, int maxBlock) noexcept
{
    if (profileIndex < 0 || profileIndex >= count)
        return nullptr;
    // The index is the same one that selects the profile's name: 2 is DRIVE and loads DRIVE.nam.
    const auto file = findEmbeddedFile(profileResourceFiles[static_cast<std::size_t>(profileIndex)]);
    if (file.data == nullptr)
        return nullptr;
    return buildFromModelText(file.data, static_cast<std::size_t>(file.size), hostRate, maxBlock);
}
} // namespace profiles
