#include "wavenet/slimmable.h"

#include <nlohmann/json.hpp>

#include "nam/slimmable_wavenet.h"
#include "nam/wavenet.h"

namespace nam::wavenet::detail
{
SlimmableWaveNet::SlimmableWaveNet(Spec spec, Weights weights, double expectedSampleRate, bool fused)
    : DSP(1, 1, expectedSampleRate), full(std::move(spec)), fullWeights(std::move(weights)), allowFused(fused)
{
    for (const auto& a : full.arrays)
        activeChannels.push_back(a.channels);
    active = std::make_unique<Model>(full, fullWeights, expectedSampleRate, allowFused);
    DSP::SetMaxBufferSize(active->GetMaxBufferSize());
}

void SlimmableWaveNet::Reset(double sampleRate, int maxBufferSize)
{
    DSP::Reset(sampleRate, maxBufferSize);
    wasReset = true;
}

void SlimmableWaveNet::SetMaxBufferSize(int maxBufferSize)
{
    DSP::SetMaxBufferSize(maxBufferSize);
    active->SetMaxBufferSize(GetMaxBufferSize());
}

void SlimmableWaveNet::SetSlimmableSize(double size)
{
    Spec spec;
    Weights weights;
    slice(full, fullWeights, size, spec, weights);
    std::vector<int> channels;
    for (const auto& a : spec.arrays)
        channels.push_back(a.channels);
    if (channels == activeChannels)
        return;

    auto next =
        std::make_unique<Model>(std::move(spec), std::move(weights), GetExpectedSampleRate(), allowFused);
    next->SetMaxBufferSize(GetMaxBufferSize());
    if (wasReset)
        next->prewarm();
    active = std::move(next);
    activeChannels = std::move(channels);
}
} // namespace nam::wavenet::detail

namespace nam::wavenet
{
namespace
{
class Config final : public ModelConfig
{
  public:
    Config(detail::Spec s, bool slimmable) : spec(std::move(s)), alwaysSlimmable(slimmable) {}

    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) override
    {
        auto unpacked = detail::unpack(spec, weights);
        if (alwaysSlimmable || spec.slimmable())
            return std::make_unique<detail::SlimmableWaveNet>(spec, std::move(unpacked), sampleRate, true);
        return std::make_unique<detail::Model>(spec, std::move(unpacked), sampleRate, true);
    }

  private:
    detail::Spec spec;
    bool alwaysSlimmable;
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    return std::make_unique<Config>(detail::parseSpec(config), false);
}

std::unique_ptr<DSP> build(const nlohmann::json& config, const std::vector<float>& weights, double sampleRate,
                           Path path)
{
    auto spec = detail::parseSpec(config);
    auto unpacked = detail::unpack(spec, weights);
    const bool fused = path == Path::Automatic;
    if (spec.slimmable())
        return std::make_unique<detail::SlimmableWaveNet>(std::move(spec), std::move(unpacked), sampleRate,
                                                          fused);
    return std::make_unique<detail::Model>(std::move(spec), std::move(unpacked), sampleRate, fused);
}

bool uses_fast_path(const DSP& model)
{
    if (const auto* m = dynamic_cast<const detail::Model*>(&model))
        return m->fused();
    if (const auto* s = dynamic_cast<const detail::SlimmableWaveNet*>(&model))
        return s->current().fused();
    return false;
}
} // namespace nam::wavenet

namespace nam::slimmable_wavenet
{
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    return std::make_unique<wavenet::Config>(wavenet::detail::parseSpec(config), true);
}
} // namespace nam::slimmable_wavenet
