#pragma once

// A WaveNet that can run with fewer channels: at each size it runs a sliced copy of the full network.

#include <memory>

#include "nam/slimmable.h"
#include "wavenet/model.h"

namespace nam::wavenet::detail
{
class SlimmableWaveNet final : public DSP, public SlimmableModel
{
  public:
    SlimmableWaveNet(Topology topology, Weights weights, double expectedSampleRate, Path path);

    void process(double** input, double** output, int numFrames) override
    {
        active->process(input, output, numFrames);
    }
    int GetPrewarmSamples() override { return active->GetPrewarmSamples(); }
    void prewarm() override { active->prewarm(); }
    void Reset(double sampleRate, int maxBufferSize) override;
    void SetMaxBufferSize(int maxBufferSize) override;
    void SetSlimmableSize(double size) override;

    const DSP& current() const { return *active; }

  private:
    Topology full;
    Weights fullWeights;
    Path path;
    std::unique_ptr<DSP> active;
    std::vector<int> activeChannels;
    bool wasReset = false;
};
} // namespace nam::wavenet::detail
