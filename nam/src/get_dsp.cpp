/*
 * Turns a parsed model file into a runnable DSP in two stages. readModel checks the top-level
 * fields, applies the memory limit, and gathers config, weights and metadata into ModelParts;
 * buildModel then creates the DSP and applies the metadata and options. get_dsp runs both in a
 * row, while the container runs them separately for its submodels. Bad input ends in an exception
 * thrown by fail.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "json_read.h"
#include "memory_estimate.h"
#include "model_parts.h"
#include "nam/get_dsp.h"
#include "nam/model_text.h"

namespace nam
{
namespace detail
{
namespace
{
// "x.y.z", digits only; accepted from 0.5.0 up to every 0.7 patch.
void checkVersion(const json& value)
{
    if (!value.is_string())
        fail("model \"version\" must be a string like \"0.7.0\", got " + describe(value));
    const std::string& text = value.get_ref<const std::string&>();
    int parts[3] = {0, 0, 0};
    int part = 0, digits = 0;
    bool ok = !text.empty();
    for (const char ch : text)
    {
        if (ch == '.')
        {
            ok = ok && digits > 0 && part < 2;
            ++part;
            digits = 0;
        }
        else if (ch >= '0' && ch <= '9' && digits < 6)
        {
            // At most six digits are taken per part, which keeps the value within int; a seventh
            // falls through to the failing branch.
            parts[part < 3 ? part : 2] = parts[part < 3 ? part : 2] * 10 + (ch - '0');
            ++digits;
        }
        else
            ok = false;
        if (!ok)
            break;
    }
    // Catches texts that end too soon, such as "0.7" with one dot or "0.7." with no last digit.
    if (!ok || part != 2 || digits == 0)
        fail("model \"version\" \"" + shortText(text) + "\" is not of the form x.y.z");
    // The text can be shown uncut, as by now it holds only digits and dots, 20 characters at most.
    if (parts[0] != 0 || parts[1] < 5 || parts[1] > 7)
        fail("model version " + text + " is not supported (this runtime loads 0.5.0 to 0.7.x)");
}

// Accepts the two forms readFields lets through, packed float bytes or a JSON list, and ends with
// finite floats from both.
std::vector<float> readWeights(const json& value)
{
    if (value.is_binary())
    {
        // Read from text by parse_model_text: already checked floats.
        const auto& bytes = value.get_binary();
        std::vector<float> out(bytes.size() / sizeof(float));
        if (!out.empty()) // an empty list has no storage to copy from or into
            std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        // Checked here as well because get_dsp takes any JSON value, and a binary one need not
        // have come from parse_model_text.
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!std::isfinite(out[i]))
                fail("model weight " + std::to_string(i) + " is not a finite float");
        return out;
    }
    std::vector<float> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const json& v = value[i];
        if (!v.is_number())
            fail("model weight " + std::to_string(i) + " is not a number: " + describe(v));
        const double d = v.get<double>();
        // Tested as a double before the cast: 1e39 is a finite double but beyond float's range,
        // where the conversion is undefined. Negating the comparison makes NaN fail too.
        if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max())))
            fail("model weight " + std::to_string(i) + " is not a finite float: " + describe(v));
        out.push_back(static_cast<float>(d));
    }
    return out;
}

// Metadata never stops a load. A missing, non-numeric or non-finite entry leaves its optional
// empty, and buildModel then leaves that value unset.
void readMetadata(const json& model, ModelParts& parts)
{
    const json* meta = optional(model, "metadata");
    if (meta == nullptr || !meta->is_object())
        return;
    const auto number = [&](const char* key, std::optional<double>& out)
    {
        if (const json* v = optional(*meta, key); v != nullptr && v->is_number())
        {
            const double d = v->get<double>();
            if (std::isfinite(d))
                out = d;
        }
    };
    number("loudness", parts.loudness);
    number("input_level_dbu", parts.inputLevel);
    number("output_level_dbu", parts.outputLevel);
}

// Sizes as a message gives them: the need rounded up, the bound down.
std::string sizeText(std::size_t bytes, bool roundUp)
{
    // Since the need is rounded up and the bound down, a need over the limit also reads as larger:
    // 1572864 bytes show as 2 MB for the need but 1 MB for the bound.
    const std::size_t unit = bytes >= (std::size_t{1} << 20) ? std::size_t{1} << 20 : std::size_t{1} << 10;
    const std::size_t count = bytes / unit + (roundUp && bytes % unit != 0 ? 1 : 0);
    return std::to_string(count) + (unit == 1024 ? " KB" : " MB");
}
} // namespace

ModelFields readFields(const json& model)
{
    if (!model.is_object())
        fail("model file must be a JSON object");
    checkVersion(require(model, "version", "model file"));
    const json& architecture = require(model, "architecture", "model file");
    if (!architecture.is_string())
        fail("model \"architecture\" must be a string, got " + describe(architecture));
    const json& config = require(model, "config", "model file");
    const json& weights = require(model, "weights", "model file");
    if (!weights.is_array() && !weights.is_binary())
        fail("model \"weights\" must be a list of numbers");
    // -1 stands for an unstated rate; a null "sample_rate" counts as unstated.
    double sampleRate = -1.0;
    if (const json* sr = optional(model, "sample_rate"))
        sampleRate = toNumber(*sr, "model \"sample_rate\"");
    return {architecture.get_ref<const std::string&>(), config, weights, sampleRate};
}

ModelParts readModel(const json& model, const DspLoadOptions& options)
{
    const ModelFields fields = readFields(model);
    // Comes before the config is parsed and the weights are copied, so an oversized model is
    // refused before that memory is spent. A limit of 0 turns the check off.
    if (options.maxMemoryBytes > 0)
    {
        const std::size_t need = modelBytes(model, options.maxBufferSize);
        if (need > options.maxMemoryBytes)
            fail("needs about " + sizeText(need, true) + " to run; at most " +
                 sizeText(options.maxMemoryBytes, false) + " allowed");
    }
    ModelParts parts;
    parts.architecture = fields.architecture;
    parts.config =
        ConfigParserRegistry::instance().parse(fields.architecture, fields.config, fields.sampleRate);
    parts.weights = readWeights(fields.weights);
    parts.sampleRate = fields.sampleRate;
    readMetadata(model, parts);
    return parts;
}

// Uses the weights argument and never parts.weights, so the caller decides between moving and
// copying: get_dsp moves them, the container copies.
std::unique_ptr<DSP> buildModel(const ModelParts& parts, std::vector<float> weights,
                                const DspLoadOptions& options)
{
    auto dsp = parts.config->create(std::move(weights), parts.sampleRate);
    if (!dsp)
        fail("model \"" + shortText(parts.architecture) + "\" could not be built");
    if (parts.loudness)
        dsp->SetLoudness(*parts.loudness);
    if (parts.inputLevel)
        dsp->SetInputLevel(*parts.inputLevel);
    if (parts.outputLevel)
        dsp->SetOutputLevel(*parts.outputLevel);
    // An unset option keeps whatever the model chose for itself.
    if (options.prewarmOnReset.has_value())
        dsp->SetPrewarmOnReset(*options.prewarmOnReset);
    return dsp;
}
} // namespace detail

std::unique_ptr<DSP> get_dsp(const nlohmann::json& model, DspLoadOptions options)
{
    auto parts = detail::readModel(model, options);
    // Moved out so that parts does not hold a second copy while the model is built.
    auto weights = std::move(parts.weights);
    return detail::buildModel(parts, std::move(weights), options);
}

// The same figure readModel compares with its limit, available without loading the model.
std::size_t memory_estimate(const nlohmann::json& model, int maxBufferSize)
{
    return detail::modelBytes(model, maxBufferSize);
}
} // namespace nam
