#include <cmath>
#include <limits>
#include <string>

#include "json_read.h"
#include "nam/get_dsp.h"

namespace nam
{
namespace
{
using detail::fail;
using json = nlohmann::json;

// "x.y.z", digits only; accepted from 0.5.0 up to every 0.7 patch.
void checkVersion(const json& value)
{
    if (!value.is_string())
        fail("model \"version\" must be a string like \"0.7.0\", got " + value.dump());
    const std::string text = value.get<std::string>();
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
            parts[part < 3 ? part : 2] = parts[part < 3 ? part : 2] * 10 + (ch - '0');
            ++digits;
        }
        else
            ok = false;
        if (!ok)
            break;
    }
    if (!ok || part != 2 || digits == 0)
        fail("model \"version\" \"" + text + "\" is not of the form x.y.z");
    if (parts[0] != 0 || parts[1] < 5 || parts[1] > 7)
        fail("model version " + text + " is not supported (this runtime loads 0.5.0 to 0.7.x)");
}

std::vector<float> readWeights(const json& value)
{
    if (!value.is_array())
        fail("model \"weights\" must be a list of numbers");
    std::vector<float> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const json& v = value[i];
        if (!v.is_number())
            fail("model weight " + std::to_string(i) + " is not a number: " + v.dump());
        const double d = v.get<double>();
        if (!(std::fabs(d) <= static_cast<double>(std::numeric_limits<float>::max())))
            fail("model weight " + std::to_string(i) + " is not a finite float: " + v.dump());
        out.push_back(static_cast<float>(d));
    }
    return out;
}

void applyMetadata(const json& model, DSP& dsp)
{
    const json* meta = detail::optional(model, "metadata");
    if (meta == nullptr || !meta->is_object())
        return;
    const auto number = [&](const char* key, auto&& set)
    {
        if (const json* v = detail::optional(*meta, key); v != nullptr && v->is_number())
        {
            const double d = v->get<double>();
            if (std::isfinite(d))
                set(d);
        }
    };
    number("loudness", [&](double d) { dsp.SetLoudness(d); });
    number("input_level_dbu", [&](double d) { dsp.SetInputLevel(d); });
    number("output_level_dbu", [&](double d) { dsp.SetOutputLevel(d); });
}
} // namespace

std::unique_ptr<DSP> get_dsp(const json& model, DspLoadOptions options)
{
    if (!model.is_object())
        fail("model file must be a JSON object");
    checkVersion(detail::require(model, "version", "model file"));
    const json& architecture = detail::require(model, "architecture", "model file");
    if (!architecture.is_string())
        fail("model \"architecture\" must be a string, got " + architecture.dump());
    const json& config = detail::require(model, "config", "model file");
    auto weights = readWeights(detail::require(model, "weights", "model file"));

    double sampleRate = -1.0;
    if (const json* sr = detail::optional(model, "sample_rate"))
        sampleRate = detail::toNumber(*sr, "model \"sample_rate\"");

    auto modelConfig =
        ConfigParserRegistry::instance().parse(architecture.get<std::string>(), config, sampleRate);
    auto dsp = modelConfig->create(std::move(weights), sampleRate);
    if (!dsp)
        fail("model \"" + architecture.get<std::string>() + "\" could not be built");
    applyMetadata(model, *dsp);
    if (options.prewarmOnReset.has_value())
        dsp->SetPrewarmOnReset(*options.prewarmOnReset);
    return dsp;
}
} // namespace nam
