/*
 * Runs a WaveNet at a selectable width and builds WaveNet models from JSON configs and flat weight
 * lists. The slimmable wrapper keeps the full topology and weights for good and forwards audio
 * calls to an active model, which a size change replaces with one built from a fresh slice. The
 * factories parse the config, unpack the weights against it, then pick the wrapper or a plain
 * model. The memory estimate walks the same steps and adds up what each one holds.
 */
#include "wavenet/slimmable.h"

#include <nlohmann/json.hpp>

#include "memory_estimate.h"
#include "nam/slimmable_wavenet.h"
#include "nam/wavenet.h"

namespace nam::wavenet::detail
{
SlimmableWaveNet::SlimmableWaveNet(Topology topology, Weights weights, double expectedSampleRate, Path p)
    : DSP(1, 1, expectedSampleRate), full(std::move(topology)), fullWeights(std::move(weights)), path(p)
{
    for (const auto& a : full.arrays)
        activeChannels.push_back(a.channels);
    active = makeModel(full, fullWeights, expectedSampleRate, path);
    // Takes over the buffer size the new model already has. The qualified call reaches only the
    // base class, so the model isn't sized a second time.
    DSP::SetMaxBufferSize(active->GetMaxBufferSize());
}

void SlimmableWaveNet::Reset(double sampleRate, int maxBufferSize)
{
    DSP::Reset(sampleRate, maxBufferSize);
    // Tells SetSlimmableSize that a replacement model has to be prewarmed before it takes over.
    wasReset = true;
}

void SlimmableWaveNet::SetMaxBufferSize(int maxBufferSize)
{
    DSP::SetMaxBufferSize(maxBufferSize);
    active->SetMaxBufferSize(GetMaxBufferSize());
}

void SlimmableWaveNet::SetSlimmableSize(double size)
{
    Topology topology;
    Weights weights;
    // Slices from the full network, not the running one, so growing again after shrinking brings
    // back the dropped channels.
    slice(full, fullWeights, size, topology, weights);
    std::vector<int> channels;
    for (const auto& a : topology.arrays)
        channels.push_back(a.channels);
    // Nearby sizes can land on the same widths: with allowed channels {2, 4, 8}, sizes 0.4 and 0.5
    // both give 4. Returning here keeps the running model and its history.
    if (channels == activeChannels)
        return;

    auto next = makeModel(std::move(topology), weights, GetExpectedSampleRate(), path);
    // The replacement is sized and settled before the swap, so an exception while building it
    // leaves the old model and activeChannels as they were.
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
    Config(detail::Topology s, bool slimmable) : topology(std::move(s)), alwaysSlimmable(slimmable) {}

    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) override
    {
        // The topology member is copied, not moved, in the calls below, so one config can create
        // several models.
        auto unpacked = detail::unpack(topology, weights);
        if (alwaysSlimmable || topology.slimmable())
            return std::make_unique<detail::SlimmableWaveNet>(topology, std::move(unpacked), sampleRate,
                                                              Path::Automatic);
        return detail::makeModel(topology, unpacked, sampleRate, Path::Automatic);
    }

  private:
    detail::Topology topology;
    bool alwaysSlimmable;
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    return std::make_unique<Config>(detail::parseTopology(config), false);
}

std::unique_ptr<DSP> build(const nlohmann::json& config, const std::vector<float>& weights, double sampleRate,
                           Path path)
{
    auto topology = detail::parseTopology(config);
    auto unpacked = detail::unpack(topology, weights);
    if (topology.slimmable())
        return std::make_unique<detail::SlimmableWaveNet>(std::move(topology), std::move(unpacked),
                                                          sampleRate, path);
    return detail::makeModel(std::move(topology), unpacked, sampleRate, path);
}

bool uses_fast_path(const DSP& model)
{
    // Looks through the wrapper, so the answer can change after SetSlimmableSize.
    if (const auto* s = dynamic_cast<const detail::SlimmableWaveNet*>(&model))
        return detail::isFused(s->current());
    return detail::isFused(model);
}
} // namespace nam::wavenet

namespace nam::slimmable_wavenet
{
std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    // Forces the wrapper even when no array lists allowed channels; every size then gives the full
    // widths and SetSlimmableSize returns early.
    return std::make_unique<wavenet::Config>(wavenet::detail::parseTopology(config), true);
}
} // namespace nam::slimmable_wavenet

namespace nam::detail
{
std::size_t wavenetBytes(const nlohmann::json& config, bool alwaysSlimmable, int maxBlock)
{
    const auto topology = wavenet::detail::parseTopology(config);
    const std::size_t unpacked =
        topology.weightCount() * sizeof(float) + wavenet::detail::weightListBytes(topology);
    // The config's topology, the weights unpacked from the flat list, the running model.
    std::size_t bytes = topology.bytes() + unpacked;
    bytes = addBytes(bytes, wavenet::detail::modelBytes(
                                topology, wavenet::detail::automaticSampleSize(topology), maxBlock));
    if (alwaysSlimmable || topology.slimmable())
    {
        // The full topology kept, a sliced copy of it and of the weights while a size is chosen,
        // and the sliced model built while the running one still exists; a slice may compute in
        // double whatever the full model does.
        bytes = addBytes(bytes, 2 * topology.bytes() + unpacked);
        // Without allowed channels the widths can't change, so no second model is ever built and
        // none is counted.
        if (topology.slimmable())
            bytes = addBytes(bytes, wavenet::detail::modelBytes(topology, sizeof(double), maxBlock));
    }
    return addBytes(bytes, kModelOverheadBytes);
}
} // namespace nam::detail
