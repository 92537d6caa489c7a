#include "Capture.h"

#include "ResamplingNAM.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <nam/get_dsp.h>
#include <nam/model_text.h>
#include <nam/slimmable.h>

namespace captures
{
namespace
{
using quillfen_sound::FixedRateNamIsland;

// A parser's or the runtime's reason as one short line; JSON library errors lose their
// "[json.exception.type_error.302] " tag.
juce::String shortReason(const char* what)
{
    auto text = juce::String::fromUTF8(what).replaceCharacters("\r\n\t", "   ").trim();
    if (text.startsWith("[json.exception."))
        text = text.fromFirstOccurrenceOf("] ", false, false);
    return text.length() > 120 ? text.substring(0, 117) + "..." : text;
}

juce::String nameFrom(const nlohmann::json& document, const juce::String& fileName)
{
    juce::String name;
    if (document.is_object())
        if (const auto metadata = document.find("metadata");
            metadata != document.end() && metadata->is_object())
            if (const auto entry = metadata->find("name"); entry != metadata->end() && entry->is_string())
                name = juce::String::fromUTF8(entry->get_ref<const std::string&>().c_str());
    if (name.trim().isEmpty())
        name = juce::File::createFileWithoutCheckingPath(fileName).getFileNameWithoutExtension();

    // One printable line, short enough for the display's fitting rule to have a chance.
    juce::String clean;
    for (auto p = name.getCharPointer(); !p.isEmpty() && clean.length() < maxNameLength;)
    {
        const auto c = p.getAndAdvance();
        clean += juce::CharacterFunctions::isWhitespace(c) ? juce::juce_wchar(' ')
                                                           : (c < 32 || c == 127 ? juce::juce_wchar('?') : c);
    }
    return clean.trim();
}

double declaredRate(const nlohmann::json& document)
{
    if (document.is_object())
        if (const auto rate = document.find("sample_rate"); rate != document.end() && rate->is_number())
            return rate->get<double>();
    return FixedRateNamIsland::defaultModelRate;
}

// The weights a model file holds, its containers' submodels included: a model uses each about
// once per sample, so this is its cost per sample.
double weightCount(const nlohmann::json& document)
{
    const auto countIn = [](const nlohmann::json& model)
    {
        const auto weights = model.find("weights");
        return weights != model.end() ? static_cast<double>(nam::weight_count(*weights)) : 0.0;
    };
    double count = countIn(document);
    const auto config = document.find("config");
    if (config != document.end() && config->is_object())
        if (const auto subs = config->find("submodels"); subs != config->end() && subs->is_array())
            for (const auto& entry : *subs)
                if (entry.is_object())
                    if (const auto model = entry.find("model"); model != entry.end() && model->is_object())
                        count += countIn(*model);
    return count;
}

// The file's bytes again; empty when they do not decompress to the stated length.
juce::MemoryBlock fileBytesOf(const Capture& capture)
{
    if (capture.fileBytes == 0 || capture.fileBytes > maxFileBytes)
        return {};
    juce::MemoryInputStream source(capture.compressed, false);
    juce::GZIPDecompressorInputStream unzip(source);
    juce::MemoryBlock bytes(capture.fileBytes + 1, false);
    // One byte more than stated is asked for: getting it means the data is not what it says.
    const auto got = unzip.read(bytes.getData(), static_cast<int>(bytes.getSize()));
    if (got != static_cast<int>(capture.fileBytes))
        return {};
    bytes.setSize(capture.fileBytes);
    return bytes;
}

std::unique_ptr<ResamplingNAM> buildOne(const nlohmann::json& document, double modelRate, double weights,
                                        double hostRate, int maxBlock)
{
    // The runtime refuses, before allocating anything, a model that would need more memory than
    // this to run the blocks the island hands it.
    nam::DspLoadOptions options;
    options.prewarmOnReset = false;
    options.maxMemoryBytes = maxModelMemoryBytes;
    const int chunk = std::clamp(maxBlock, 1, FixedRateNamIsland::largestChunk);
    options.maxBufferSize = std::max(1, static_cast<int>(std::ceil(chunk * modelRate / hostRate)));

    auto model = nam::get_dsp(document, options);
    if (model == nullptr)
        throw std::runtime_error("the model could not be built");
    // A slimmable capture runs at its full size: the sound its maker captured.
    if (auto* slimmable = dynamic_cast<nam::SlimmableModel*>(model.get()))
        slimmable->SetSlimmableSize(1.0);
    model->SetPrewarmOnReset(false);
    // Settling runs the model over its whole reach on the loader thread: a legal file with an
    // absurd reach would keep it busy for minutes.
    if (weights * model->GetPrewarmSamples() > maxSettlingWork)
        throw std::runtime_error("it takes too long to settle (" +
                                 std::to_string(model->GetPrewarmSamples()) + " samples of reach)");

    auto wrapper = std::make_unique<ResamplingNAM>(std::move(model), hostRate);
    if (wrapper->HasLoudness() && std::isfinite(wrapper->GetLoudness()))
        wrapper->setOutputGain(std::pow(10.0, (referenceLoudnessDb - wrapper->GetLoudness()) / 20.0));
    wrapper->Reset(hostRate, maxBlock);
    wrapper->prewarm();
    return wrapper;
}
} // namespace

void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    // A capture's text and parsed document are large and short-lived; without this the allocator
    // keeps their pages for the process's life, once per instance that loaded one.
    malloc_trim(0);
#endif
}

bool sameCapture(const Capture& a, const Capture& b) noexcept
{
    return a.fileBytes == b.fileBytes && a.name == b.name && a.fileName == b.fileName &&
           a.compressed == b.compressed;
}

ReadFile fromFileBytes(const juce::String& fileName, const void* data, std::size_t size)
{
    ReadFile read;
    if (size > maxFileBytes)
        read.error = "Not a capture: file is larger than 16 MB";
    else if (data == nullptr || size == 0)
        read.error = "Not a capture: the file is empty";
    if (read.error.isNotEmpty())
        return read;
    try
    {
        read.document = nam::parse_model_text(static_cast<const char*>(data), size);
        if (!read.document.is_object())
            throw std::runtime_error("not a model file");

        auto capture = std::make_shared<Capture>();
        capture->name = nameFrom(read.document, fileName);
        capture->fileName = juce::File::createFileWithoutCheckingPath(fileName).getFileName();
        capture->fileBytes = size;
        {
            // The fastest level: a user waits for it, and the text of numbers packs about as well.
            juce::MemoryOutputStream out(capture->compressed, false);
            juce::GZIPCompressorOutputStream zip(out, 1);
            zip.write(data, size);
        }
        read.capture = std::move(capture);
    }
    catch (const std::exception& e)
    {
        read.error = "Not a capture: " + shortReason(e.what());
    }
    catch (...)
    {
        read.error = "Not a capture: unreadable file";
    }
    if (read.capture == nullptr)
        read.document = nullptr;
    return read;
}

ReadFile fromFile(const juce::File& file)
{
    ReadFile read;
    juce::MemoryBlock bytes;
    if (!file.existsAsFile())
        read.error = "Not a capture: file not found";
    else if (file.getSize() > static_cast<juce::int64>(maxFileBytes))
        read.error = "Not a capture: file is larger than 16 MB";
    else if (!file.loadFileAsData(bytes))
        read.error = "Not a capture: the file cannot be read";
    if (read.error.isNotEmpty())
        return read;
    return fromFileBytes(file.getFileName(), bytes.getData(), bytes.getSize());
}

BuiltModels build(const Capture& capture, double hostRate, int maxBlock)
{
    nlohmann::json document;
    try
    {
        const auto bytes = fileBytesOf(capture);
        if (bytes.isEmpty())
            throw std::runtime_error("the stored model is damaged");
        document = nam::parse_model_text(static_cast<const char*>(bytes.getData()), bytes.getSize());
    }
    catch (const std::exception& e)
    {
        BuiltModels failed;
        failed.error = "Not a capture: " + shortReason(e.what());
        return failed;
    }
    return build(document, hostRate, maxBlock);
}

BuiltModels build(const nlohmann::json& document, double hostRate, int maxBlock)
{
    BuiltModels built;
    try
    {
        const double modelRate = declaredRate(document);
        if (!(modelRate >= lowestModelRate && modelRate <= highestModelRate))
            throw std::runtime_error("unsupported sample rate " + juce::String(modelRate, 0).toStdString() +
                                     " Hz");
        const double weights = weightCount(document);
        if (weights * modelRate > maxWorkPerSecond)
            throw std::runtime_error("too large to run in real time (" +
                                     std::to_string(static_cast<long long>(weights)) + " weights)");
        for (auto& model : built.models)
            model = buildOne(document, modelRate, weights, hostRate, maxBlock);
    }
    catch (const std::exception& e)
    {
        built.models = {};
        built.error = "Not a capture: " + shortReason(e.what());
    }
    catch (...)
    {
        built.models = {};
        built.error = "Not a capture: unreadable file";
    }
    return built;
}
} // namespace captures
