#include "wavenet/slimmable.h"

#include <nlohmann/json.hpp>

#include "nam/slimmable_wavenet.h"
#include "nam/wavenet.h"

namespace nam::wavenet::detail
{
SlimmableWaveNet::SlimmableWaveNet(Spec spec, Weights weights, double expectedSampleRate, Path p)
    : DSP(1, 1, expectedSampleRate), full(std::move(spec)), fullWeights(std::move(weights)), path(p)
{
    for (const auto& a : full.arrays)
        activeChannels.push_back(a.channels);
    active = makeModel(full, fullWeights, expectedSampleRate, path);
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

    auto next = makeModel(std::move(spec), weights, GetExpectedSampleRate(), path);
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
            return std::make_unique<detail::SlimmableWaveNet>(spec, std::move(unpacked), sampleRate,
                                                              Path::Automatic);
        return detail::makeModel(spec, unpacked, sampleRate, Path::Automatic);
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
    if (spec.slimmable())
        return std::make_unique<detail::SlimmableWaveNet>(std::move(spec), std::move(unpacked), sampleRate,
                                                          path);
    return detail::makeModel(std::move(spec), unpacked, sampleRate, path);
}

bool uses_fast_path(const DSP& model)
{
    if (const auto* s = dynamic_cast<const detail::SlimmableWaveNet*>(&model))
        return detail::isFused(s->current());
    return detail::isFused(model);
}
} // namespace nam::wavenet

namespace nam::slimmable_wavenet
{
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    return std::make_unique<wavenet::Config>(wavenet::detail::parseSpec(config), true);
}
} // namespace nam::slimmable_wavenet
