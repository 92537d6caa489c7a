#include "FixedRateNamIsland.h"

#include <algorithm>
#include <cmath>

#include <juce_dsp/juce_dsp.h>
#include <nam/dsp.h>

#include "LagrangeRing.h"
#include "audio/BiquadPairBlocks.h"
#include "audio/SampleBlocks.h"

namespace quillfen_sound
{
namespace
{
// The two sections of a fourth-order Butterworth low-pass.
constexpr float butterworthQ1 = 0.5411961f;
constexpr float butterworthQ2 = 1.3065629f;
constexpr float hostSideCutoff = 21500.0f;
// Model-rate samples queued ahead of the first read; the main part of the island's latency.
constexpr int primedModelSamples = 16;
// Unread host samples always kept so the interpolator never runs dry.
constexpr int inputGuard = 4;

using Design = juce::dsp::IIR::ArrayCoefficients<float>;

// Drops the consumed head of a FIFO in place once it is large and more than half the vector,
// so the vector stays far below its reserved capacity and never reallocates.
void compact(std::vector<float>& fifo, std::size_t& readPos) noexcept
{
    if (readPos > 4096 && 2 * readPos > fifo.size())
    {
        fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(readPos));
        readPos = 0;
    }
}

double validModelRate(double rate) noexcept
{
    return rate > 1.0 ? rate : FixedRateNamIsland::defaultModelRate;
}

// The anti-alias corner for the lower of the two rates: below its Nyquist, and never above
// 21.5 kHz (so a 44.1 kHz model gets a lower one than a 48 kHz model).
double cutoffBelowNyquistOf(double lowerRate) noexcept
{
    return std::min(0.45 * lowerRate, static_cast<double>(hostSideCutoff));
}
} // namespace

int FixedRateNamIsland::primedSamplesFor(double rate, double rateOfModel) noexcept
{
    // The first host block must find enough model output queued, or it plays silence and the
    // wet path stays a whole block late for good. The input guard holds back inputGuard host
    // samples, worth inputGuard * modelRate / rate model samples, which 16 primed samples cover
    // only down to about 13 kHz for a 48 kHz model; below that the priming grows with the guard.
    const double model = validModelRate(rateOfModel);
    const double r = rate > 1.0 ? rate : model;
    const double modelPerHost = model / r;
    const auto needed = static_cast<int>(std::ceil((inputGuard + 1) * modelPerHost)) + 1;
    return std::max(primedModelSamples, needed);
}

int FixedRateNamIsland::latencyFor(double rate, double rateOfModel) noexcept
{
    const double model = validModelRate(rateOfModel);
    if (model != defaultModelRate)
        return static_cast<int>(std::lround(signalDelay(rate, model)));

    // The built-in profiles' figure, which hosts and saved sessions have seen: kept as it is
    // (within a sample and a half of signalDelay).
    const double r = rate > 1.0 ? rate : model;
    if (std::abs(r - model) <= 0.5)
        return 0;
    const double q = r / model;
    const auto primed = static_cast<int>(std::lround(primedSamplesFor(r, model) * q));
    return primed + (r < model ? 4 : static_cast<int>(std::ceil(4.0 * q)) + 2);
}

double FixedRateNamIsland::signalDelay(double rate, double rateOfModel) noexcept
{
    // Each Lagrange read gives the point two source samples behind the newest it has taken, and
    // the output side reads behind the primed zeros: the model sees x(k q - 2) and the host gets
    // x(j - (primed + 2) q - 2). The anti-alias low-passes add their group delay at low
    // frequencies, where a guitar's energy is: both host-side sections in and out above the
    // model's rate, the model-side pair (in model samples) below it.
    const double model = validModelRate(rateOfModel);
    const double r = rate > 1.0 ? rate : model;
    if (std::abs(r - model) <= 0.5)
        return 0.0;
    const double q = r / model;
    const auto lowPassDelay = [](double sampleRate, double cutoff)
    {
        double delay = 0.0;
        for (const float quality : {butterworthQ1, butterworthQ2})
        {
            const auto c = Design::makeLowPass(sampleRate, static_cast<float>(cutoff), quality);
            const double b = double(c[0]) + c[1] + c[2], a = double(c[3]) + c[4] + c[5];
            delay += (double(c[1]) + 2.0 * c[2]) / b - (double(c[4]) + 2.0 * c[5]) / a;
        }
        return delay;
    };
    const double interpolation = (primedSamplesFor(r, model) + 2) * q + 2.0;
    if (r > model)
        return interpolation + 2.0 * lowPassDelay(r, cutoffBelowNyquistOf(model));
    return interpolation + q * lowPassDelay(model, cutoffBelowNyquistOf(r));
}

void FixedRateNamIsland::prepare(double newHostRate, int newMaxBlock, double rateOfModel)
{
    modelRate = validModelRate(rateOfModel);
    const double r = newHostRate > 1.0 ? newHostRate : modelRate;
    hostRate = r;
    active = std::abs(r - modelRate) > 0.5;
    maxBlock = std::clamp(newMaxBlock, 1, largestChunk);

    inputFifo.clear();
    outputFifo.clear();
    inputReadPos = outputReadPos = 0;
    std::fill(std::begin(inputHistory), std::end(inputHistory), 0.0f);
    std::fill(std::begin(outputHistory), std::end(outputHistory), 0.0f);
    inputHistoryIndex = outputHistoryIndex = 0;
    inputPhase = outputPhase = 1.0;
    latencySamples = 0;
    filterHostSide = filterModelSide = false;
    inputFilterState.reset();
    outputFilterState.reset();
    modelFilterState.reset();
    hostScratch.assign(static_cast<std::size_t>(maxBlock), 0.0f);

    if (!active)
    {
        modelBlock.clear();
        modelBlockDouble.clear();
        return;
    }

    inputStep = r / modelRate;
    outputStep = modelRate / r;

    const auto hostSpan = static_cast<std::size_t>(4 * std::max(maxBlock, 64));
    const auto modelSpan = static_cast<std::size_t>(std::ceil(static_cast<double>(hostSpan) / inputStep));
    modelBlock.assign(modelSpan + 32, 0.0f);
    modelBlockDouble.assign(modelSpan + 32, 0.0);

    inputFifo.reserve(8 * hostSpan + 8192);
    outputFifo.reserve(8 * modelSpan + 8448);
    outputFifo.assign(static_cast<std::size_t>(primedSamplesFor(r, modelRate)), 0.0f);

    if (r > modelRate)
    {
        filterHostSide = true;
        const auto cutoff = static_cast<float>(cutoffBelowNyquistOf(modelRate));
        const auto first = Design::makeLowPass(r, cutoff, butterworthQ1);
        const auto second = Design::makeLowPass(r, cutoff, butterworthQ2);
        hostSideFilter1.setCoefficients(first);
        hostSideFilter2.setCoefficients(second);
        hostSideBlocks.design(hostSideFilter1, hostSideFilter2);
    }
    else
    {
        // Below the model's rate its output may hold content the host rate cannot carry.
        filterModelSide = true;
        const auto cutoff = static_cast<float>(cutoffBelowNyquistOf(r));
        modelFilter1.setCoefficients(Design::makeLowPass(modelRate, cutoff, butterworthQ1));
        modelFilter2.setCoefficients(Design::makeLowPass(modelRate, cutoff, butterworthQ2));
        modelSideBlocks.design(modelFilter1, modelFilter2);
    }

    latencySamples = latencyFor(r, modelRate);
}

bool FixedRateNamIsland::canCopyStateFrom(const FixedRateNamIsland& other) const noexcept
{
    return active == other.active && hostRate == other.hostRate && modelRate == other.modelRate &&
           maxBlock == other.maxBlock && hostScratch.size() == other.hostScratch.size() &&
           modelBlock.size() == other.modelBlock.size() && inputFifo.capacity() >= other.inputFifo.size() &&
           outputFifo.capacity() >= other.outputFifo.size();
}

void FixedRateNamIsland::copyStateFrom(const FixedRateNamIsland& other) noexcept
{
    // Sizes and coefficients already agree (canCopyStateFrom); what moves is the running state.
    std::copy(std::begin(other.inputHistory), std::end(other.inputHistory), std::begin(inputHistory));
    std::copy(std::begin(other.outputHistory), std::end(other.outputHistory), std::begin(outputHistory));
    inputPhase = other.inputPhase;
    outputPhase = other.outputPhase;
    inputHistoryIndex = other.inputHistoryIndex;
    outputHistoryIndex = other.outputHistoryIndex;
    inputFilterState = other.inputFilterState;
    outputFilterState = other.outputFilterState;
    modelFilterState = other.modelFilterState;
    // Within the reserved capacity, so assign never allocates.
    inputFifo.assign(other.inputFifo.begin(), other.inputFifo.end());
    outputFifo.assign(other.outputFifo.begin(), other.outputFifo.end());
    inputReadPos = other.inputReadPos;
    outputReadPos = other.outputReadPos;
}

void FixedRateNamIsland::process(nam::DSP& model, double* input, double* output, int numSamples) noexcept
{
    if (numSamples <= 0 || input == nullptr || output == nullptr)
        return;

    FixedRateNamIsland* const islands[1] = {this};
    nam::DSP* const models[1] = {&model};
    for (int offset = 0; offset < numSamples; offset += maxBlock)
    {
        const int len = std::min(maxBlock, numSamples - offset);
        double* in = input + offset;
        double* out = output + offset;
        if (!active)
        {
            model.process(&in, &out, len);
            continue;
        }
        const double* const inputs[1] = {in};
        double* const outputs[1] = {out};
        runActive(islands, models, inputs, outputs, len);
    }
}

bool FixedRateNamIsland::inStepWith(const FixedRateNamIsland& other) const noexcept
{
    return active && other.active && hostRate == other.hostRate && modelRate == other.modelRate &&
           maxBlock == other.maxBlock && inputPhase == other.inputPhase && outputPhase == other.outputPhase &&
           inputHistoryIndex == other.inputHistoryIndex && outputHistoryIndex == other.outputHistoryIndex &&
           inputReadPos == other.inputReadPos && outputReadPos == other.outputReadPos &&
           inputFifo.size() == other.inputFifo.size() && outputFifo.size() == other.outputFifo.size() &&
           modelBlock.size() == other.modelBlock.size();
}

void FixedRateNamIsland::processPair(FixedRateNamIsland& left, nam::DSP& leftModel, double* leftInput,
                                     double* leftOutput, FixedRateNamIsland& right, nam::DSP& rightModel,
                                     double* rightInput, double* rightOutput, int numSamples) noexcept
{
    if (!left.inStepWith(right))
    {
        left.process(leftModel, leftInput, leftOutput, numSamples);
        right.process(rightModel, rightInput, rightOutput, numSamples);
        return;
    }
    FixedRateNamIsland* const islands[2] = {&left, &right};
    nam::DSP* const models[2] = {&leftModel, &rightModel};
    for (int offset = 0; offset < numSamples; offset += left.maxBlock)
    {
        const int len = std::min(left.maxBlock, numSamples - offset);
        const double* const inputs[2] = {leftInput + offset, rightInput + offset};
        double* const outputs[2] = {leftOutput + offset, rightOutput + offset};
        runActive(islands, models, inputs, outputs, len);
    }
}

// The two sections in series over each island's block in place, eight samples at a time
// (BiquadPairBlocks), two islands side by side; each gets what it would alone, so a channel's
// result does not depend on whether another runs beside it. Their input is bounded and their designs stable,
// so the output stays finite while the state does; a block whose state broke all the same is silenced and the
// filter starts again from silence, so one bad block never outlives itself.
template <std::size_t N>
void FixedRateNamIsland::filterSections(FixedRateNamIsland* const (&islands)[N],
                                        BiquadPairBlocks FixedRateNamIsland::*blocks,
                                        BiquadPairBlocks::State FixedRateNamIsland::*state,
                                        float* const (&data)[N], int n) noexcept
{
    static_assert(N == 1 || N == 2);
    const BiquadPairBlocks& sections = islands[0]->*blocks;
    if constexpr (N == 2)
        sections.runPair(islands[0]->*state, data[0], islands[1]->*state, data[1], n);
    else
        sections.run(islands[0]->*state, data[0], data[0], n);
    for (std::size_t c = 0; c < N; ++c)
    {
        auto& running = islands[c]->*state;
        if (!running.finite())
        {
            running.reset();
            std::fill(data[c], data[c] + n, 0.0f);
        }
    }
}

int FixedRateNamIsland::modelPointsFrom(std::size_t unreadHostSamples) const noexcept
{
    const double usable = static_cast<double>(unreadHostSamples) - inputGuard;
    return static_cast<int>(
        std::clamp(std::floor(usable / inputStep), 0.0, static_cast<double>(modelBlock.size())));
}

bool FixedRateNamIsland::readsBack(std::size_t unreadModelSamples, int n) const noexcept
{
    return unreadModelSamples >= static_cast<std::size_t>(std::ceil(n * outputStep));
}

// The block's two reads are known before it runs: the model-rate points its queued input then
// allows (runModels) and, when enough model output is queued by then, the host block's points
// (readOutput). Both walks are worked out side by side; the reads take them.
void FixedRateNamIsland::planWalks(FixedRateNamIsland& lead, int n) noexcept
{
    const int m =
        lead.modelPointsFrom(lead.inputFifo.size() - lead.inputReadPos + static_cast<std::size_t>(n));
    const bool output =
        lead.readsBack(lead.outputFifo.size() - lead.outputReadPos + static_cast<std::size_t>(m), n);
    lagrange::planWalks(lead.plannedInputWalk, lead.inputPhase, lead.inputStep, m, lead.plannedOutputWalk,
                        lead.outputPhase, lead.outputStep, output ? n : 0);
}

template <std::size_t N>
void FixedRateNamIsland::runActive(FixedRateNamIsland* const (&islands)[N], nam::DSP* const (&models)[N],
                                   const double* const (&inputs)[N], double* const (&outputs)[N],
                                   int n) noexcept
{
    // Islands run together stand in step (inStepWith): what the first decides holds for all.
    planWalks(*islands[0], n);
    queueInput(islands, inputs, n);
    runModels(islands, models);
    readOutput(islands, outputs, n);
}

template <std::size_t N>
void FixedRateNamIsland::queueInput(FixedRateNamIsland* const (&islands)[N], const double* const (&inputs)[N],
                                    int n) noexcept
{
    float* buffers[N];
    for (std::size_t c = 0; c < N; ++c)
        buffers[c] = islands[c]->hostScratch.data();
    // Bounded first, so no broken number reaches a filter or an interpolator, whose state would
    // keep it.
    for (std::size_t c = 0; c < N; ++c)
        sample_blocks::boundedFloats(inputs[c], buffers[c], n);
    if (islands[0]->filterHostSide)
        filterSections(islands, &FixedRateNamIsland::hostSideBlocks, &FixedRateNamIsland::inputFilterState,
                       buffers, n);

    for (std::size_t c = 0; c < N; ++c)
    {
        auto& island = *islands[c];
        compact(island.inputFifo, island.inputReadPos);
        island.inputFifo.insert(island.inputFifo.end(), buffers[c], buffers[c] + n);
    }
}

template <std::size_t N>
void FixedRateNamIsland::runModels(FixedRateNamIsland* const (&islands)[N],
                                   nam::DSP* const (&models)[N]) noexcept
{
    const FixedRateNamIsland& lead = *islands[0];
    const int m = lead.modelPointsFrom(lead.inputFifo.size() - lead.inputReadPos);
    if (m == 0)
        return;

    lagrange::Stream streams[N];
    float* modelBlocks[N];
    const double* answers[N];
    for (std::size_t c = 0; c < N; ++c)
    {
        auto& island = *islands[c];
        streams[c] = {island.inputHistory, &island.inputHistoryIndex,
                      island.inputFifo.data() + island.inputReadPos, island.modelBlock.data()};
        modelBlocks[c] = island.modelBlock.data();
        answers[c] = island.modelBlockDouble.data();
    }
    double phase = lead.inputPhase;
    const std::size_t taken =
        lagrange::readTogether(streams, phase, m, lead.inputStep, &lead.plannedInputWalk);

    for (std::size_t c = 0; c < N; ++c)
    {
        auto& island = *islands[c];
        auto& model = *models[c];
        island.inputPhase = phase;
        island.inputReadPos += taken;
        sample_blocks::widen(island.modelBlock.data(), island.modelBlockDouble.data(), m);
        // The model was sized for one host block's worth of model samples; a pass may carry a
        // sample or two more, so feed it in pieces it was prepared for.
        const int modelChunk = model.GetMaxBufferSize() > 0 ? model.GetMaxBufferSize() : m;
        for (int start = 0; start < m; start += modelChunk)
        {
            double* p = island.modelBlockDouble.data() + start;
            model.process(&p, &p, std::min(modelChunk, m - start));
        }
    }

    // A model can answer extreme input (or carry weights) that overflow: what it gives is
    // bounded before it reaches the filters and the interpolator.
    for (std::size_t c = 0; c < N; ++c)
        sample_blocks::boundedFloats(answers[c], modelBlocks[c], m);
    if (lead.filterModelSide)
        filterSections(islands, &FixedRateNamIsland::modelSideBlocks, &FixedRateNamIsland::modelFilterState,
                       modelBlocks, m);

    for (std::size_t c = 0; c < N; ++c)
    {
        auto& island = *islands[c];
        compact(island.outputFifo, island.outputReadPos);
        island.outputFifo.insert(island.outputFifo.end(), island.modelBlock.begin(),
                                 island.modelBlock.begin() + m);
    }
}

template <std::size_t N>
void FixedRateNamIsland::readOutput(FixedRateNamIsland* const (&islands)[N], double* const (&outputs)[N],
                                    int n) noexcept
{
    const FixedRateNamIsland& lead = *islands[0];
    float* buffers[N];
    for (std::size_t c = 0; c < N; ++c)
        buffers[c] = islands[c]->hostScratch.data();

    if (!lead.readsBack(lead.outputFifo.size() - lead.outputReadPos, n))
    {
        // Not enough model output queued yet: this block is silence, nothing is consumed.
        for (std::size_t c = 0; c < N; ++c)
            std::fill(buffers[c], buffers[c] + n, 0.0f);
    }
    else
    {
        lagrange::Stream streams[N];
        for (std::size_t c = 0; c < N; ++c)
        {
            auto& island = *islands[c];
            streams[c] = {island.outputHistory, &island.outputHistoryIndex,
                          island.outputFifo.data() + island.outputReadPos, buffers[c]};
        }
        double phase = lead.outputPhase;
        const std::size_t taken =
            lagrange::readTogether(streams, phase, n, lead.outputStep, &lead.plannedOutputWalk);
        for (std::size_t c = 0; c < N; ++c)
        {
            islands[c]->outputPhase = phase;
            islands[c]->outputReadPos += taken;
        }
    }

    if (lead.filterHostSide)
        filterSections(islands, &FixedRateNamIsland::hostSideBlocks, &FixedRateNamIsland::outputFilterState,
                       buffers, n);
    for (std::size_t c = 0; c < N; ++c)
        sample_blocks::widen(buffers[c], outputs[c], n);
}
} // namespace quillfen_sound
