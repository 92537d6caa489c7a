/*
 * Runs several complete mono models as one, with a single submodel active at a time and a size
 * value choosing which. create_config checks the list and parses the entries, Config::create
 * builds them later, and Container owns the results and forwards audio to the active one. The
 * order of the list matters throughout, because a submodel's upper bound is also the lower bound
 * of the next. containerBytes applies the same list checks to estimate memory without building
 * anything.
 */
#include "nam/container.h"

#include <cmath>
#include <string>
#include <vector>

#include "json_read.h"
#include "memory_estimate.h"
#include "model_parts.h"
#include "nam/model_text.h"

namespace nam::container
{
namespace
{
using detail::fail;

// Every submodel is built and kept, so their number bounds the memory and the time a file costs.
constexpr std::size_t kMaxSubmodels = 16;

struct Submodel
{
    // Exclusive upper bound of the sizes this submodel serves; the last submodel also takes sizes
    // at or above its bound.
    double maxValue;
    std::unique_ptr<DSP> model;
};

class Container final : public DSP, public SlimmableModel
{
  public:
    // Needs a non-empty list, which submodelList guarantees, or size() - 1 would wrap. It reads
    // the member and not the moved-from parameter, so submodels must stay declared before active.
    // The last submodel starts out active.
    Container(std::vector<Submodel> subs, double expectedSampleRate)
        : DSP(1, 1, expectedSampleRate), submodels(std::move(subs)), active(submodels.size() - 1)
    {
        DSP::SetMaxBufferSize(submodels[active].model->GetMaxBufferSize());
    }

    void process(double** input, double** output, int numFrames) override
    {
        submodels[active].model->process(input, output, numFrames);
    }
    int GetPrewarmSamples() override { return submodels[active].model->GetPrewarmSamples(); }
    void prewarm() override { submodels[active].model->prewarm(); }

    // Resets each submodel but prewarms only the active one. Submodels are built with their own
    // prewarm on reset turned off, so idle ones wait until SetSlimmableSize picks them.
    void Reset(double sampleRate, int maxBufferSize) override
    {
        rate = sampleRate;
        DSP::SetMaxBufferSize(maxBufferSize);
        for (auto& s : submodels)
            s.model->Reset(sampleRate, GetMaxBufferSize());
        wasReset = true;
        if (GetPrewarmOnReset())
            prewarm();
    }

    void SetMaxBufferSize(int maxBufferSize) override
    {
        DSP::SetMaxBufferSize(maxBufferSize);
        for (auto& s : submodels)
            s.model->SetMaxBufferSize(GetMaxBufferSize());
    }

    // Picks the first submodel whose bound lies above size. With bounds 0.5 and 1.0, size 0.3
    // picks index 0, 0.5 picks index 1, and 1.0 matches no bound and falls back to the last, as
    // NaN does.
    void SetSlimmableSize(double size) override
    {
        std::size_t chosen = submodels.size() - 1;
        for (std::size_t i = 0; i < submodels.size(); ++i)
            if (size < submodels[i].maxValue)
            {
                chosen = i;
                break;
            }
        // Without this return, repeating the current size would reset the running submodel and
        // lose its signal history.
        if (chosen == active)
            return;
        // An idle submodel holds state from when it last ran, or none that is warmed up, so it is
        // reset and prewarmed before it becomes active. Before the first Reset there is no host
        // rate to pass on, and that Reset will reach every submodel anyway.
        if (wasReset)
        {
            submodels[chosen].model->Reset(rate, GetMaxBufferSize());
            submodels[chosen].model->prewarm();
        }
        active = chosen;
    }

  private:
    std::vector<Submodel> submodels;
    std::size_t active;
    // The rate of the last Reset, replayed when switching; the initial value is not used while
    // wasReset is false.
    double rate = 48000.0;
    bool wasReset = false;
};

// A submodel parsed but not yet built. Its weights travel in parts, because the weights given to
// Config::create belong to the container itself.
struct PendingSubmodel
{
    double maxValue;
    detail::ModelParts parts;
};

class Config final : public ModelConfig
{
  public:
    Config(std::vector<PendingSubmodel> subs, double rate) : pending(std::move(subs)), sampleRate(rate) {}

    std::unique_ptr<DSP> create(std::vector<float> /*weights: unused by containers*/, double) override
    {
        DspLoadOptions options;
        options.prewarmOnReset = false; // the container decides when its submodels prewarm
        std::vector<Submodel> subs;
        // -1 means no rate is known yet. The first submodel that states one then sets it, and
        // later ones must match exactly: with no container rate, submodels of 48000, none and
        // 44100 fail at index 2.
        double rate = sampleRate > 0.0 ? sampleRate : -1.0;
        for (std::size_t i = 0; i < pending.size(); ++i)
        {
            const std::string where = "SlimmableContainer submodel " + std::to_string(i);
            // The weights are copied into the by-value parameter, so pending stays whole after the
            // build.
            auto dsp = detail::buildModel(pending[i].parts, pending[i].parts.weights, options);
            if (dsp->NumInputChannels() != 1 || dsp->NumOutputChannels() != 1)
                fail(where + ": only mono models are supported");
            const double subRate = dsp->GetExpectedSampleRate();
            if (subRate > 0.0)
            {
                if (rate > 0.0 && subRate != rate)
                    fail(where + ": sample rate " + std::to_string(subRate) + " differs from " +
                         std::to_string(rate));
                rate = subRate;
            }
            subs.push_back({pending[i].maxValue, std::move(dsp)});
        }
        return std::make_unique<Container>(std::move(subs), rate);
    }

  private:
    std::vector<PendingSubmodel> pending;
    double sampleRate;
};

// The "submodels" list, checked to be one a container may build: counted before anything is built.
const nlohmann::json& submodelList(const nlohmann::json& config)
{
    if (!config.is_object())
        fail("SlimmableContainer \"config\" must be an object");
    const auto& list = detail::require(config, "submodels", "SlimmableContainer config");
    // Container's starting index and the subs.back() in create_config both rely on at least one
    // entry.
    if (!list.is_array() || list.empty())
        fail("SlimmableContainer \"submodels\" must be a non-empty list");
    if (list.size() > kMaxSubmodels)
        fail("SlimmableContainer has " + std::to_string(list.size()) + " submodels; at most " +
             std::to_string(kMaxSubmodels) + " are supported");
    return list;
}

const nlohmann::json& submodelObject(const nlohmann::json& entry, const std::string& where)
{
    const auto& model = detail::require(entry, "model", where);
    if (!model.is_object())
        fail(where + ": \"model\" must be a model object");
    // Nesting would multiply the limit, as two levels of 16 would already allow 256 models. A
    // missing or non-string architecture passes here and is rejected by readFields.
    if (const auto* arch = detail::optional(model, "architecture");
        arch != nullptr && arch->is_string() && arch->get_ref<const std::string&>() == "SlimmableContainer")
        fail(where + ": a container inside a container is not supported");
    return model;
}
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double sampleRate)
{
    const auto& list = submodelList(config);
    DspLoadOptions options; // the whole container's memory was estimated before its config was read
    std::vector<PendingSubmodel> subs;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const std::string where = "SlimmableContainer submodel " + std::to_string(i);
        const double maxValue =
            detail::toNumber(detail::require(list[i], "max_value", where), where + " max_value");
        // With equal bounds the later entry could never be chosen, since the search stops at the
        // first match.
        if (!subs.empty() && !(maxValue > subs.back().maxValue))
            fail("SlimmableContainer: \"max_value\" must ascend strictly (submodel " + std::to_string(i) +
                 ")");
        subs.push_back({maxValue, detail::readModel(submodelObject(list[i], where), options)});
    }
    if (subs.back().maxValue < 1.0)
        fail("SlimmableContainer: the last \"max_value\" must be at least 1");
    return std::make_unique<Config>(std::move(subs), sampleRate);
}
} // namespace nam::container

namespace nam::detail
{
// Sums over all submodels because all stay built, though only one runs. On top of its own
// estimate, a submodel with 1000 weights adds 4000 bytes for the further copy, plus the block
// overhead.
std::size_t containerBytes(const nlohmann::json& config, int maxBlock)
{
    const auto& list = container::submodelList(config);
    std::size_t bytes = kModelOverheadBytes;
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const auto& model =
            container::submodelObject(list[i], "SlimmableContainer submodel " + std::to_string(i));
        // Each submodel, its weights read when the config is and copied again to build it.
        bytes = addBytes(bytes, modelBytes(model, maxBlock));
        bytes = addBytes(bytes, weight_count(readFields(model).weights) * sizeof(float) + kBlockOverheadBytes);
    }
    return bytes;
}
} // namespace nam::detail
