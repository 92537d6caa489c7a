#pragma once

#include <array>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "audio/ChannelLink.h"
#include "audio/CrossFade.h"
#include "audio/DelayLine.h"
#include "models/ResamplingNAM.h"

// One pedal on the audio thread, over one or two channels: its models' runs (one run for both
// while the channels are identical), the dry path delayed by the pedal's latency so that the mix
// stays in phase, the mix glide and the bypass cross-fade. The models belong to the loader; each
// block hands the stage the pair it took.
class PedalStage
{
  public:
    // Host samples past the pedal latency that a pedal switched back on waits before it fades in.
    static constexpr int staleQueueMargin = 32;
    // The longest pedal latency the dry path follows (a capture at a low rate).
    static constexpr int longestLatency = 4096;

    // The dry lines exist from the start: a latency can be set before the first prepare.
    PedalStage();

    // Buffers for blocks of up to maxBlock samples. Allocates.
    void prepareBuffers(int maxBlock);
    // Mix glides over glideSeconds, bypass fades over fadeSamples.
    void prepareGlides(double sampleRate, double glideSeconds, int fadeSamples);
    // Stands at these settings at once: no glide, no fade.
    void settle(float mix, bool bypassed) noexcept;
    // The dry path's delay, starting from silence.
    void setDryDelay(int latency) noexcept;

    // One block in place over numChannels channels of signal. latency is what models[0] adds
    // (or what a missing model would).
    void process(double* const* signal, ResamplingNAM* const (&models)[2], int latency, float mix,
                 bool bypassed, int numChannels, int n) noexcept;

  private:
    bool channelsStillIdentical(const double* const* signal, ResamplingNAM* const (&models)[2],
                                int numChannels, int n) noexcept;

    std::array<DelayLine<double>, 2> dryLines;
    std::array<std::vector<double>, 2> dry, modelOut;
    std::vector<float> mixes, engagedLevels;
    juce::SmoothedValue<float> mixGlide; // the wet share
    CrossFade engaged;                   // 1 in, 0 bypassed

    // The models last seen, and whether the second's state still follows the first's.
    const ResamplingNAM* linkedFirst = nullptr;
    const ResamplingNAM* linkedSecond = nullptr;
    ChannelLink modelLink;
};
