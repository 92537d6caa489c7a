#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <nam/dsp.h>

#include "PluginProcessor.h"

// The processor's internal state that tests look at: the models each pedal runs, the loader's
// bookkeeping and the block counters. The processor names this class its friend.
struct ProcessorTestAccess
{
    // One member of both pedals, by pedal index: access.requestedProfile[1] is pedal B's.
    template <typename T, T Pedal::*member> struct PerPedal
    {
        std::array<Pedal, 2>& pedals;
        T& operator[](std::size_t pedal) const { return pedals[pedal].*member; }
    };

    explicit ProcessorTestAccess(CobblewortAudioProcessor& p)
        : pedalModels{p.pedals}, pedalActive{p.pedals}, requestedProfile{p.pedals}, loadedProfile{p.pedals},
          requestedCapture{p.pedals}, loadedCapture{p.pedals}, pendingLoads(p.pendingLoads),
          activeBlocks(p.activeBlocks), completedBlocks(p.completedBlocks)
    {
    }

    PerPedal<Pedal::ModelOwners, &Pedal::models> pedalModels;
    PerPedal<Pedal::ModelSlots, &Pedal::active> pedalActive;
    PerPedal<std::atomic<int>, &Pedal::requestedProfile> requestedProfile;
    PerPedal<std::atomic<int>, &Pedal::loadedProfile> loadedProfile;
    PerPedal<std::atomic<unsigned int>, &Pedal::requestedCapture> requestedCapture;
    PerPedal<std::atomic<unsigned int>, &Pedal::loadedCapture> loadedCapture;
    std::atomic<int>& pendingLoads;
    std::atomic<int>& activeBlocks;
    std::atomic<std::uint64_t>& completedBlocks;
};

inline ProcessorTestAccess internals(CobblewortAudioProcessor& p)
{
    return ProcessorTestAccess(p);
}

namespace testing_support
{
// A memoryless model: y = gain * x. Lets pipeline tests see exactly what a pedal does.
class GainModel : public nam::DSP
{
  public:
    explicit GainModel(double g = 1.0, double rate = 48000.0) : nam::DSP(1, 1, rate), gain(g) {}
    void process(double** input, double** output, int numFrames) override
    {
        for (int i = 0; i < numFrames; ++i)
            output[0][i] = gain * input[0][i];
    }
    double gain;
};

// A gain model that counts the frames it was asked for, to see whether a pedal ran at all.
class CountingModel : public GainModel
{
  public:
    using GainModel::GainModel;
    void process(double** input, double** output, int numFrames) override
    {
        frames += numFrames;
        GainModel::process(input, output, numFrames);
    }
    long frames = 0;
};

// Puts a memoryless gain model into both channels of a pedal, as the loader would; returns the
// two models, which count the frames they run.
inline std::array<CountingModel*, 2> installGainModel(CobblewortAudioProcessor& p, int pedal, double gain,
                                                      double rate, int block)
{
    auto& owners = internals(p).pedalModels[static_cast<std::size_t>(pedal)];
    auto& active = internals(p).pedalActive[static_cast<std::size_t>(pedal)];
    std::array<CountingModel*, 2> models{};
    for (size_t c = 0; c < 2; ++c)
    {
        auto model = std::make_unique<CountingModel>(gain);
        models[c] = model.get();
        owners[c] = std::make_unique<ResamplingNAM>(std::move(model), rate);
        owners[c]->Reset(rate, block);
        active[c] = owners[c].get();
    }
    return models;
}

inline void setParam(CobblewortAudioProcessor& p, const char* id, float realValue)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(realValue));
}

// Stereo processor set to pass audio as plainly as the chain allows: both pedals bypassed,
// gate off. Filters stay in (1 Hz Tight, flat EQ, 20 Hz output high-pass).
inline void makePlain(CobblewortAudioProcessor& p)
{
    setParam(p, "pedalABypass", 1.0f);
    setParam(p, "pedalBBypass", 1.0f);
    setParam(p, "gateActive", 0.0f);
}

// Sets a processor to one mono input and one mono output, as a mono track's insert is.
inline bool makeMono(CobblewortAudioProcessor& p)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    return p.setBusesLayout(mono);
}

// Runs a whole signal through the processor in blocks of blockSize, in place.
inline void processInBlocks(CobblewortAudioProcessor& p, juce::AudioBuffer<float>& signal, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        p.processBlock(block, midi);
    }
}

inline juce::AudioBuffer<float> noiseBuffer(int channels, int samples, float level, int rngState = 1)
{
    juce::Random rng(rngState);
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, level * (2.0f * rng.nextFloat() - 1.0f));
    return b;
}

// Noise through a one-pole low-pass at 1.5 kHz: well inside the band every rate from 8 kHz up
// carries, so resampling shows no loss on it.
inline juce::AudioBuffer<float> bandLimitedNoise(int channels, int samples, double rate, int seed = 1)
{
    auto b = noiseBuffer(channels, samples, 0.5f, seed);
    const auto a = static_cast<float>(std::exp(-2.0 * juce::MathConstants<double>::pi * 1500.0 / rate));
    for (int c = 0; c < channels; ++c)
    {
        float y = 0.0f;
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, y = a * y + (1.0f - a) * b.getSample(c, i));
    }
    return b;
}

// How many samples y lags x (negative: leads), searched within [minLag, maxLag], with a parabolic
// sub-sample estimate. Correlates x[i - lag] with y[i] over i from `from` (at least maxLag and at
// least -minLag's mirror, so no index leaves x) to `length` less maxLag.
template <typename Sample>
double measuredDelay(const Sample* x, const Sample* y, int length, int minLag, int maxLag, int from)
{
    const auto correlation = [&](int lag)
    {
        double sum = 0.0;
        for (int i = from; i < length - maxLag; ++i)
            sum += static_cast<double>(x[i - lag]) * static_cast<double>(y[i]);
        return sum;
    };
    int best = minLag;
    for (int lag = minLag + 1; lag <= maxLag; ++lag)
        if (correlation(lag) > correlation(best))
            best = lag;
    if (best == minLag || best == maxLag)
        return best;
    const double a = correlation(best - 1), b = correlation(best), c = correlation(best + 1);
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}

inline int peakIndex(const float* data, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs(data[i]) > std::abs(data[best]))
            best = i;
    return best;
}
} // namespace testing_support
