#pragma once

// Gate trigger: follows each channel's level and turns it into a gain reduction in dB per sample,
// with limited opening and closing speeds and a hold that keeps a just-opened gate open.

#include "noise_gate/BlockBuffers.h"
#include "noise_gate/BlockGrid.h"

#include <cstddef>
#include <vector>

namespace dsp::noise_gate
{
class Gain;

// Times in seconds, threshold in dB. Defaults are the product's fixed gate settings.
struct TriggerParams
{
    double time = 0.01;       // the averaged power halves every `time` seconds
    double threshold = -70.0; // levels below this are reduced
    double ratio = 0.1;       // reduction = -ratio * (dB below threshold)^2
    double openTime = 0.005;  // a full opening at the step limit takes this long
    double holdTime = 0.01;   // time below threshold before a fully open gate moves again
    double closeTime = 0.05;  // a full closing at the step limit takes this long
};

class Trigger
{
  public:
    // Each listener receives the gain-reduction table at the end of every Process call.
    // Registering the same listener twice has no extra effect. The listener must outlive the trigger.
    void AddListener(Gain* listener);

    void SetSampleRate(double sampleRate);

    // Forgets every channel's level and gate position: the next Process starts fully closed.
    void Reset() { channels.clear(); }
    double GetSampleRate() const { return sampleRate; }

    void SetParams(const TriggerParams& newParams) { params = newParams; }
    const TriggerParams& GetParams() const { return params; }

    // Advances every channel by numFrames samples, fills the gain-reduction table, hands it to the
    // listeners and returns this trigger's own buffers holding a copy of the input.
    // A channel count that differs from the previous call restarts all channels fully closed.
    double** Process(double** inputs, std::size_t numChannels, std::size_t numFrames);

    // One row per channel, one reduction in dB (<= 0) per frame of the latest Process call.
    const std::vector<std::vector<double>>& GetGainReductionDB() const { return reductionDB.Rows(); }

  private:
    struct ChannelState
    {
        double power = 0.0;           // averaged x^2
        double reductionDB = 0.0;     // current gain reduction, between the largest reduction and 0
        bool holding = false;         // held fully open
        std::size_t samplesBelow = 0; // consecutive below-threshold samples while holding
        // The averaged power and the reduction run eight samples at a time on a fixed grid of
        // the stream: where each stands on it.
        detail::Grid powerGrid;
        detail::Grid reductionGrid;
    };

    static bool SameState(const ChannelState& a, const ChannelState& b);
    // Defined here so that the per-sample loop inlines it.
    double TargetReductionDB(double levelDB) const
    {
        if (levelDB >= params.threshold)
            return 0.0;
        const double below = levelDB - params.threshold;
        return -params.ratio * below * below;
    }
    double LargestReductionDB() const;

    TriggerParams params;
    double sampleRate = 48000.0;
    std::vector<Gain*> listeners;
    std::vector<ChannelState> channels;
    // Per channel and frame: the level, the target reduction it sets (the squared input before
    // that), and the reduction reached.
    BlockBuffers levels;
    BlockBuffers targets;
    BlockBuffers reductionDB;
    BlockBuffers outputs;
};
} // namespace dsp::noise_gate
