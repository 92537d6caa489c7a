#include "PedalStage.h"

#include <algorithm>

#include "GlideValues.h"
#include "audio/SampleGuard.h"
#include "audio/VectorClones.h"

namespace
{
// The wet and delayed dry signals blended into the channel. The model's answer is bounded: at a
// mix of 0 a NaN would still get through (NaN * 0). Built for AVX2 and the baseline; local to
// this file, so the clones and their declaration cannot differ.
VECTOR_CLONES void blend(double* signal, const double* dryIn, const double* wetOut, bool modelRan, float mix,
                       const float* mixes, bool bypassed, const float* engagedLevels, int n) noexcept
{
    const auto wet = static_cast<double>(mix);
    const auto dry = static_cast<double>(1.0f - mix);
    if (mixes != nullptr || engagedLevels != nullptr)
        for (int i = 0; i < n; ++i)
        {
            const float mi = mixes != nullptr ? mixes[i] : mix;
            const double e =
                engagedLevels != nullptr ? static_cast<double>(engagedLevels[i]) : (bypassed ? 0.0 : 1.0);
            const double v = modelRan ? sample_guard::bounded(wetOut[i]) : dryIn[i];
            const double mixed = v * static_cast<double>(mi) + dryIn[i] * static_cast<double>(1.0f - mi);
            signal[i] = e * mixed + (1.0 - e) * dryIn[i];
        }
    else if (!modelRan)
        for (int i = 0; i < n; ++i)
            signal[i] = dryIn[i] * wet + dryIn[i] * dry;
    else
        for (int i = 0; i < n; ++i)
            signal[i] = sample_guard::bounded(wetOut[i]) * wet + dryIn[i] * dry;
}
} // namespace

PedalStage::PedalStage()
{
    for (auto& line : dryLines)
        line.prepare(longestLatency, 0);
}

void PedalStage::prepareBuffers(int maxBlock)
{
    const auto m = static_cast<std::size_t>(std::max(maxBlock, 1));
    for (std::size_t c = 0; c < 2; ++c)
    {
        dry[c].assign(m, 0.0);
        modelOut[c].assign(m, 0.0);
    }
    mixes.assign(m, 0.0f);
    engagedLevels.assign(m, 0.0f);
}

void PedalStage::prepareGlides(double sampleRate, double glideSeconds, int fadeSamples)
{
    mixGlide.reset(sampleRate, glideSeconds);
    engaged.prepare(fadeSamples, 1.0f);
}

void PedalStage::settle(float mix, bool bypassed) noexcept
{
    mixGlide.setCurrentAndTargetValue(std::clamp(mix, 0.0f, 1.0f));
    engaged.jumpTo(bypassed ? 0.0f : 1.0f);
}

void PedalStage::setDryDelay(int latency) noexcept
{
    for (auto& line : dryLines)
        line.setDelay(latency);
}

void PedalStage::process(double* const* signal, ResamplingNAM* const (&models)[2], int latency, float mix,
                         bool bypassed, int numChannels, int n) noexcept
{
    const float m = std::clamp(mix, 0.0f, 1.0f);

    // A bypass switched on fades the pedal out over a few milliseconds, its model still running;
    // switched off, the model resumes from where it stopped and fades in. A new mix glides.
    // Switched back on, the model first runs unheard until the audio its resampling queued
    // before the bypass has played out (the pedal latency), so none of it is faded in.
    mixGlide.setTargetValue(m);
    engaged.setTarget(bypassed ? 0.0f : 1.0f, latency + staleQueueMargin);
    const bool mixGliding = glideValues(mixGlide, mixes.data(), n);
    const bool fading = engaged.fill(engagedLevels.data(), n);
    const bool modelsRun = !bypassed || fading;

    const bool shareRun = modelsRun && channelsStillIdentical(signal, models, numChannels, n);
    // A model of another rate (a capture) brings its own delay; the dry path follows it.
    for (auto& line : dryLines)
        if (line.delay() != latency)
            line.setDelay(latency);

    // A pedal that does not run keeps its model's state and passes its input delayed by the
    // pedal latency, so the overall latency never changes with bypass or a missing model.
    for (std::size_t c = 0; c < static_cast<std::size_t>(numChannels); ++c)
        dryLines[c].process(signal[c], dry[c].data(), n);
    const auto runs = [&](int c) { return models[c] != nullptr && modelsRun; };
    if (numChannels == 2 && runs(0) && runs(1) && !shareRun)
        ResamplingNAM::processPair(*models[0], signal[0], modelOut[0].data(), *models[1], signal[1],
                                   modelOut[1].data(), n);
    else
        for (int c = 0; c < numChannels; ++c)
        {
            const auto ch = static_cast<std::size_t>(c);
            if (runs(c) && c == 1 && shareRun)
                std::copy_n(modelOut[0].data(), n, modelOut[1].data()); // the first channel's run served both
            else if (runs(c))
                models[c]->process(signal[c], modelOut[ch].data(), n);
        }

    for (int c = 0; c < numChannels; ++c)
    {
        const auto ch = static_cast<std::size_t>(c);
        blend(signal[c], dry[ch].data(), modelOut[ch].data(), runs(c), m, mixGliding ? mixes.data() : nullptr,
              bypassed, fading ? engagedLevels.data() : nullptr, n);
    }
}

bool PedalStage::channelsStillIdentical(const double* const* signal, ResamplingNAM* const (&models)[2],
                                        int numChannels, int n) noexcept
{
    // Two models of one profile start in the same state: a new pair starts linked. Once the
    // inputs differ (or a block has one channel), the second model takes the first's state and
    // both run from there: the output is the same, bit for bit, as running both all along.
    if (linkedFirst != models[0] || linkedSecond != models[1])
    {
        linkedFirst = models[0];
        linkedSecond = models[1];
        modelLink.relink(models[0] != nullptr && models[1] != nullptr &&
                         models[1]->canCopyStateFrom(*models[0]));
    }
    return modelLink.follows(signal[0], signal[1], numChannels, n,
                             [&] { models[1]->copyStateFrom(*models[0]); });
}
