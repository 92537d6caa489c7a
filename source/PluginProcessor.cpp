#include "PluginProcessor.h"
#include "CaptureState.h"
#include "GlideValues.h"
#include "ParameterIds.h"
#include "ParameterText.h"
#include "PluginEditor.h"
#include "StateBlob.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <nam/activations.h>

#include "audio/LevelMeter.h"
#include "audio/SampleGuard.h"
#include "audio/VectorClones.h"
#include "models/ProfileCatalogue.h"

namespace
{
// +48 dBFS after the input gain: real audio (full scale, +24 dB of gain and a hot source's
// headroom) stays below it; only broken input, bounded on the way in, gets there.
constexpr double brokenInputLevel = 256.0;

float gainFromDb(float db) noexcept
{
    return juce::Decibels::decibelsToGain(db, -100.0f);
}

// Counts a block as finished on every way out, including an exception passing through.
struct BlockBracket
{
    std::atomic<int>& active;
    std::atomic<std::uint64_t>& completed;

    BlockBracket(std::atomic<int>& a, std::atomic<std::uint64_t>& c) : active(a), completed(c)
    {
        active.fetch_add(1);
    }
    ~BlockBracket()
    {
        completed.fetch_add(1);
        active.fetch_sub(1);
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CobblewortAudioProcessor();
}

CobblewortAudioProcessor::CobblewortAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread("Gritlantern A2 model loader"), inputPeakDb{-60.0f, -60.0f}, outputPeakDb{-60.0f, -60.0f},
      inputRmsDb{-60.0f, -60.0f}, outputRmsDb{-60.0f, -60.0f},
      parameters(*this, nullptr, "PARAMS", createParameterLayout())
{
    profiles::registerNamParsers();
    nam::activations::Activation::enable_fast_tanh();
    gateTrigger.AddListener(&gateGain);
    parameters.addParameterListener(parameter_ids::pedalAProfile, this);
    parameters.addParameterListener(parameter_ids::pedalBProfile, this);
    prepareScratch(minimumScratchSize);
    startThread();
}

CobblewortAudioProcessor::~CobblewortAudioProcessor()
{
    parameters.removeParameterListener(parameter_ids::pedalAProfile, this);
    parameters.removeParameterListener(parameter_ids::pedalBProfile, this);
    prepared = false;
    loadGeneration.fetch_add(1);
    pendingLoads = 0;
    signalThreadShouldExit();
    wakeLoader();
    stopThread(10000);
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout CobblewortAudioProcessor::createParameterLayout()
{
    using juce::AudioParameterBool;
    using juce::AudioParameterChoice;
    using juce::AudioParameterFloat;
    using juce::NormalisableRange;
    using juce::ParameterID;

    // Every float reads in its own unit (see ParameterText.h); the labels stay as hosts have them.
    const auto floatParam = [](const char* id, const char* name, NormalisableRange<float> range, float def,
                               parameter_text::Format format, const char* label = "")
    {
        return std::make_unique<AudioParameterFloat>(
            ParameterID{id, 1}, name, range, def,
            juce::AudioParameterFloatAttributes()
                .withLabel(label)
                .withStringFromValueFunction(std::move(format.toText))
                .withValueFromStringFunction(std::move(format.fromText)));
    };
    // Puts Q = 1 at the middle of the knob's travel.
    const float shapeSkew = std::log(0.5f) / std::log((1.0f - 0.35f) / (4.0f - 0.35f));
    const auto names = getProfileNames();
    using namespace parameter_text;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(floatParam(parameter_ids::input, "Input", {-24.0f, 24.0f, 0.01f, 1.0f}, 0.0f, decibels()));
    layout.add(std::make_unique<AudioParameterChoice>(ParameterID{parameter_ids::pedalAProfile, 1},
                                                      parameter_ids::pedalName[0], names,
                                                      defaultPedalAProfile));
    layout.add(
        floatParam(parameter_ids::pedalAMix, "A Mix", {0.0f, 1.0f, 0.0001f, 1.0f}, 0.5f, percentOfOne()));
    layout.add(
        std::make_unique<AudioParameterBool>(ParameterID{parameter_ids::pedalABypass, 1}, "A Bypass", false));
    layout.add(std::make_unique<AudioParameterChoice>(ParameterID{parameter_ids::pedalBProfile, 1},
                                                      parameter_ids::pedalName[1], names,
                                                      defaultPedalBProfile));
    layout.add(
        floatParam(parameter_ids::pedalBMix, "B Mix", {0.0f, 1.0f, 0.0001f, 1.0f}, 0.5f, percentOfOne()));
    layout.add(
        std::make_unique<AudioParameterBool>(ParameterID{parameter_ids::pedalBBypass, 1}, "B Bypass", true));
    layout.add(floatParam(parameter_ids::gateThreshold, "Gate Thresh", {-100.0f, 0.0f, 0.01f, 1.0f}, -70.0f,
                          decibels()));
    layout.add(
        std::make_unique<AudioParameterBool>(ParameterID{parameter_ids::gateActive, 1}, "Gate On", true));
    layout.add(floatParam(parameter_ids::tight, "Tight", {0.0f, 0.6f, 0.0001f, 1.0f}, 0.0f, cornerInHz()));
    layout.add(
        floatParam(parameter_ids::tone, "Tone", {-100.0f, 100.0f, 0.1f, 1.0f}, 0.0f, number(0, true), "%"));
    layout.add(
        floatParam(parameter_ids::mid, "Mid", {-8.0f, 8.0f, 0.01f, 1.0f}, 0.0f, number(1, true), "dB"));
    layout.add(floatParam(parameter_ids::shape, "Shape", {0.35f, 4.0f, 0.001f, shapeSkew}, 1.0f,
                          number(2, false), "Q"));
    layout.add(floatParam(parameter_ids::output, "Output", {-12.0f, 12.0f, 0.01f, 1.0f}, 0.0f, decibels()));
    return layout;
}

juce::StringArray CobblewortAudioProcessor::getProfileNames()
{
    juce::StringArray names;
    for (const char* name : profiles::names)
        names.add(name);
    return names;
}

int CobblewortAudioProcessor::profileIndexFromRaw(float raw) noexcept
{
    // A choice's raw value should be an index already; anything else lands on the nearest one.
    if (!(raw > 0.0f))
        return 0;
    return static_cast<int>(std::min(raw, static_cast<float>(profiles::count - 1)) + 0.5f);
}

bool CobblewortAudioProcessor::isSupportedRate(double sampleRate) noexcept
{
    return sampleRate >= lowestSupportedRate && sampleRate <= highestSupportedRate;
}

int CobblewortAudioProcessor::pedalLatencyFor(double sampleRate) noexcept
{
    return isSupportedRate(sampleRate) ? quillfen_sound::FixedRateNamIsland::latencyFor(sampleRate) : 0;
}

juce::AudioProcessorEditor* CobblewortAudioProcessor::createEditor()
{
    return new CobblewortAudioProcessorEditor(*this);
}

//==============================================================================
void CobblewortAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    const auto state = parameters.copyState();
    const auto xml = state.createXml();
    if (xml == nullptr)
        return;
    std::vector<capture_state::Entry> entries;
    for (int pedal = 0; pedal < 2; ++pedal)
        if (auto capture =
                heldCapture(pedal, pedals[static_cast<std::size_t>(pedal)].requestedCapture.load()))
            entries.push_back({pedal, std::move(capture)});
    // The count in the parameters' text makes a session cut short right after the text (its
    // captures lost) as damaged as any other cut.
    if (!entries.empty())
        xml->setAttribute(capture_state::countAttribute, static_cast<int>(entries.size()));
    // The preset's name comes back with the session; settings moved since it was chosen stay marked.
    if (const auto preset = currentPreset.name(); preset.isNotEmpty())
    {
        xml->setAttribute(presetAttribute, preset);
        if (currentPreset.isEdited(settingsSnapshot()))
            xml->setAttribute(presetEditedAttribute, 1);
    }
    copyXmlToBinary(*xml, destination);
    capture_state::append(destination, entries);
}

void CobblewortAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes > 0 ? static_cast<std::size_t>(sizeInBytes) : 0);
}

bool CobblewortAudioProcessor::restoreState(const void* data, std::size_t size)
{
    // A blob that is damaged in any way, or is not ours, changes nothing; a good one restores only
    // what this plug-in knows, so junk in a session never lives on into the next save.
    const auto xml = state_blob::parse(data, size);
    if (xml == nullptr)
        return false;
    const auto captured = capture_state::read(data, size, state_blob::textLength(data, size));
    if (!captured ||
        static_cast<int>(captured->size()) != xml->getIntAttribute(capture_state::countAttribute, 0))
        return false;
    const auto restored = state_blob::restoredParameters(*xml, parameters.copyState());
    if (!restored.isValid())
        return false;

    parameters.replaceState(restored);
    for (int pedal = 0; pedal < 2; ++pedal)
        pedals[static_cast<std::size_t>(pedal)].requestedProfile =
            profileIndexFromRaw(params.profile(pedal).get());

    // Each pedal takes the session's capture, or its built-in profile when the session has none.
    // The capture holds while the profile parameter stays where the session put it. A capture the
    // pedal already holds keeps its place, so that restoring what is playing reloads nothing.
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        const auto p = static_cast<std::size_t>(pedal);
        std::shared_ptr<const Capture> capture;
        for (const auto& entry : *captured)
            if (entry.pedal == pedal)
                capture = entry.capture;
        unsigned int serial = 0;
        if (capture != nullptr)
        {
            const juce::ScopedLock lock(captureLock);
            auto& held = pedals[p].heldCapture;
            if (held.capture != nullptr && captures::sameCapture(*held.capture, *capture))
                serial = held.serial;
            else
            {
                serial = captureSerials.fetch_add(1) + 1;
                held = {std::move(capture), serial};
            }
        }
        pedals[p].captureAnchor = pedals[p].requestedProfile.load();
        pedals[p].requestedCapture = serial;
    }

    settleControls = true;

    // Only a pedal whose profile or capture changed is reloaded: reloading one that did not would
    // restart its resampling and move where its sound lands, and two bounces of one session would
    // differ.
    int changed = 0;
    for (int pedal = 0; pedal < 2; ++pedal)
        if (!pedalAsRequested(pedal))
            changed |= pedalBit(pedal);
    if (changed != 0)
        requestProfileLoad(changed);

    if (const auto preset = xml->getStringAttribute(presetAttribute); preset.isNotEmpty())
        currentPreset.restore(preset, xml->getBoolAttribute(presetEditedAttribute), settingsSnapshot());
    else
        currentPreset.clear();
    return true;
}

bool CobblewortAudioProcessor::applyPreset(const juce::String& name, const void* data, std::size_t size)
{
    if (!restoreState(data, size))
        return false;
    currentPreset.choose(name, settingsSnapshot());
    return true;
}

juce::String CobblewortAudioProcessor::presetName() const
{
    return currentPreset.name();
}

bool CobblewortAudioProcessor::isPresetEdited() const
{
    return currentPreset.isEdited(settingsSnapshot());
}

CurrentPreset::Snapshot CobblewortAudioProcessor::settingsSnapshot() const
{
    CurrentPreset::Snapshot snapshot;
    for (const auto* parameter : getParameters())
        snapshot.values.push_back(parameter->getValue());
    for (int pedal = 0; pedal < 2; ++pedal)
        snapshot.captures.add(captureName(pedal));
    return snapshot;
}

bool CobblewortAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void CobblewortAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
    // May run on the audio thread (host automation): atomics only, no locks.
    const int index = profileIndexFromRaw(newValue);
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        if (parameterID != parameter_ids::profile[pedal])
            continue;
        const auto p = static_cast<std::size_t>(pedal);
        pedals[p].requestedProfile = index;
        // Moving the profile away from where a capture was chosen returns the pedal to the
        // built-in profile; a host setting the same value again leaves the capture.
        if (pedals[p].requestedCapture.load() != 0 && index != pedals[p].captureAnchor.load())
            pedals[p].requestedCapture = 0;
        if (pedals[p].loadedProfile.load() == index &&
            pedals[p].requestedCapture.load() == pedals[p].loadedCapture.load() &&
            arePedalModelsLoaded(pedal))
            return;
        requestProfileLoad(pedalBit(pedal));
    }
}

//==============================================================================
void CobblewortAudioProcessor::prepareScratch(int size)
{
    const auto m = static_cast<std::size_t>(std::max(size, 1));
    for (std::size_t c = 0; c < 2; ++c)
    {
        scratch[c].assign(m, 0.0);
        bypassScratch[c].assign(m, 0.0f);
        scratchChannelPointers[c] = scratch[c].data();
    }
    glideScratch.assign(m, 0.0f);
    for (auto& pedal : pedals)
        pedal.stage.prepareBuffers(static_cast<int>(m));
}

void CobblewortAudioProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    const int maxBlock = std::max(maximumBlockSize, 1);

    // Void any load in flight. The loader reads the generation before the rate and block size,
    // and these are stored before the generation moves, so a pass that sees the new generation
    // also builds for the new rate and block size; a pass that saw the old one is discarded.
    prepared = false;
    pendingLoads = 0;
    loaderSampleRate = sampleRate;
    loaderBlockSize = maxBlock;
    loadGeneration.fetch_add(1);

    currentSampleRate = sampleRate;
    currentBlockSize = maxBlock;
    rateSupported = isSupportedRate(sampleRate);
    prepareScratch(std::max(maximumBlockSize, minimumScratchSize));
    prepareRamps(sampleRate);
    gateTrigger.SetSampleRate(rateSupported ? sampleRate : 48000.0);
    {
        // Run the gate once over the largest block (the freshly zeroed scratch; the gate writes into
        // its own buffers) so they hold that size: a host that changes its block size between
        // blocks must not make the audio thread allocate.
        const int channels =
            std::clamp(std::min(getTotalNumInputChannels(), getTotalNumOutputChannels()), 1, 2);
        const auto frames = scratch[0].size();
        gateTrigger.Process(scratchChannelPointers, static_cast<std::size_t>(channels), frames);
        gateGain.Process(scratchChannelPointers, static_cast<std::size_t>(channels), frames);
        gateTrigger.Reset();
    }

    for (auto& f : tightFilters)
        f.reset();
    lastTight = -1.0f;
    updateTightFilterIfNeeded();

    outputStage.reset();
    const double meterRate =
        std::isfinite(sampleRate) ? std::clamp(sampleRate, 1.0, highestSupportedRate) : 1.0;
    const auto window = static_cast<std::size_t>(std::max(1L, std::lround(0.3 * meterRate)));
    for (auto* detectors : {&inputRms, &outputRms})
        for (auto& d : *detectors)
            d.prepare(window);
    inputMeterLink.relink();
    outputMeterLink.relink();
    lastEqSampleRate = -1.0;
    updateEqFilters();

    if (rateSupported)
    {
        outputStage.prepare(juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass(sampleRate, 20.0));
    }
    fallbackPedalLatency = pedalLatencyFor(sampleRate);
    for (auto& line : bypassDelays)
        line.prepare(2 * PedalStage::longestLatency, 2 * fallbackPedalLatency);

    for (int pedal = 0; pedal < 2; ++pedal)
    {
        const int index = profileIndexFromRaw(params.profile(pedal).get());
        pedals[static_cast<std::size_t>(pedal)].requestedProfile = index;
        loadPedalProfile(pedal, index, sampleRate, currentBlockSize);
    }

    prepared = true;
    loadsIdle.signal();

    // Catch a profile change that arrived while the models above were being built.
    for (int pedal = 0; pedal < 2; ++pedal)
    {
        const auto p = static_cast<std::size_t>(pedal);
        pedals[p].requestedProfile = profileIndexFromRaw(params.profile(pedal).get());
        if (pedals[p].loadedProfile.load() != pedals[p].requestedProfile.load() ||
            pedals[p].requestedCapture.load() != pedals[p].loadedCapture.load())
            requestProfileLoad(pedalBit(pedal));
    }
}

void CobblewortAudioProcessor::prepareRamps(double sampleRate)
{
    // Gains and mixes glide over 20 ms, the bypasses cross-fade over 5 ms: short enough to feel
    // immediate, long enough that a step becomes a slope the ear does not hear as a click.
    constexpr double glideSeconds = 0.02, crossfadeSeconds = 0.005;
    const double rate = rateSupported ? sampleRate : 48000.0;
    for (auto* ramp : {&inputGainRamp, &outputGainRamp})
        ramp->reset(rate, glideSeconds);
    const auto crossfade = static_cast<int>(std::lround(crossfadeSeconds * rate));
    for (auto& pedal : pedals)
        pedal.stage.prepareGlides(rate, glideSeconds, crossfade);
    hostBypassFade.prepare(crossfade, hostBypassed ? 1.0f : 0.0f);
    settleRampsAtControls();
    firstBlockSincePrepare = true;
}

void CobblewortAudioProcessor::settleRampsAtControls() noexcept
{
    inputGainRamp.setCurrentAndTargetValue(gainFromDb(params.input.get()));
    outputGainRamp.setCurrentAndTargetValue(gainFromDb(params.output.get()));
    for (int pedal = 0; pedal < 2; ++pedal)
        pedals[static_cast<std::size_t>(pedal)].stage.settle(params.mix(pedal).get(),
                                                             params.bypass(pedal).isOn());
}

void CobblewortAudioProcessor::releaseResources()
{
    prepared = false;
    loadGeneration.fetch_add(1);
    pendingLoads = 0;
    wakeLoader();
}

int CobblewortAudioProcessor::pedalLatencyOf(const ResamplingNAM* model) const noexcept
{
    return model != nullptr ? model->getLatency() : fallbackPedalLatency.load();
}

int CobblewortAudioProcessor::reportedLatency() const
{
    // The pedals' own delays: a capture at another rate than 48 kHz changes its pedal's.
    return pedalLatencyOf(pedals[0].models[0].get()) + pedalLatencyOf(pedals[1].models[0].get());
}

void CobblewortAudioProcessor::updateLatency()
{
    if (!prepared)
        for (std::size_t pedal = 0; pedal < 2; ++pedal)
            pedals[pedal].stage.setDryDelay(pedalLatencyOf(pedals[pedal].models[0].get()));
    const juce::ScopedLock lock(modelSwapLock);
    setLatencySamples(reportedLatency());
}

//==============================================================================
void CobblewortAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processWhole(buffer, midi, false);
}

void CobblewortAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processWhole(buffer, midi, true);
}

void CobblewortAudioProcessor::processWhole(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                            bool bypassed)
{
    juce::ScopedNoDenormals noDenormals;
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    for (int ch = numInputs; ch < numOutputs; ++ch)
        buffer.clear(ch, 0, n);
    if (n <= 0 || numOutputs <= 0)
        return;

    // Offline (a bounce), a model change asked for before this block is installed before it, not
    // whenever the loader gets there: the same host calls give the same output, bit for bit.
    // Live, the audio thread never waits, and a change lands a block or so later.
    if (isNonRealtime())
        settleLoadsForOfflineBlock();

    const int capacity = static_cast<int>(scratch[0].size());
    if (n > capacity)
    {
        // Longer than the scratch channels: run each piece as a block of its own, in place.
        for (int start = 0; start < n; start += capacity)
        {
            juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                           std::min(n - start, capacity));
            processWhole(piece, midi, bypassed);
        }
        return;
    }

    updateTightFilterIfNeeded();

    const int processed = std::min(std::min(numInputs, numOutputs), 2);
    if (processed <= 0)
        return;

    const BlockBracket bracket(activeBlocks, completedBlocks);
    if (rateSupported)
        processStages(buffer, n, processed, numOutputs, bypassed);
    else
        passThrough(buffer, n, processed);
}

void CobblewortAudioProcessor::passThrough(juce::AudioBuffer<float>& buffer, int n, int numChannels) noexcept
{
    // A rate the pedals cannot run at: the input as it came, bounded, with the meters alive.
    for (int c = 0; c < numChannels; ++c)
    {
        float* data = buffer.getWritePointer(c);
        double* out = scratch[static_cast<std::size_t>(c)].data();
        for (int i = 0; i < n; ++i)
        {
            data[i] = sample_guard::bounded(data[i]);
            out[i] = data[i];
        }
    }
    measureInput(numChannels, n);
    measureOutput(buffer, n);
}

VECTOR_CLONES void CobblewortAudioProcessor::processStages(juce::AudioBuffer<float>& buffer, int n,
                                                         int numChannels, int numOutputs, bool bypassed)
{
    // A restored session sounds as saved from its first block, like one restored before a
    // prepare: its settings do not glide in from the ones before (a restore replaces the models
    // too). A live change of a control still glides.
    if (settleControls.exchange(false))
        settleRampsAtControls();

    // One snapshot per block, taken after activeBlocks was raised; the loader frees a replaced
    // model only once this block has finished.
    // Both channels' models are taken even in mono: the shared-run bookkeeping follows the pair.
    ResamplingNAM* const models[2][2] = {{pedals[0].active[0].load(), pedals[0].active[1].load()},
                                         {pedals[1].active[0].load(), pedals[1].active[1].load()}};

    // The host's bypass plays this copy of the input, delayed by the latency of the models that
    // run. It is taken on every block so that switching bypass on or off never jumps in time;
    // the stages below keep running underneath for the same reason.
    const int latency = pedalLatencyOf(models[0][0]) + pedalLatencyOf(models[1][0]);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto ch = static_cast<std::size_t>(c);
        if (bypassDelays[ch].delay() != latency)
            bypassDelays[ch].setDelay(latency);
        bypassDelays[ch].process(buffer.getReadPointer(c), bypassScratch[ch].data(), n);
    }

    // Input gain into double precision. A non-finite or absurd sample would poison every
    // recursive filter and the models for good, so it enters as silence or is bounded.
    const float inputGain = gainFromDb(params.input.get());
    inputGainRamp.setTargetValue(inputGain);
    float* const gains = glideScratch.data();
    const bool inputGliding = glideValues(inputGainRamp, gains, n);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* in = buffer.getReadPointer(c);
        double* out = scratch[static_cast<std::size_t>(c)].data();
        if (inputGliding)
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<double>(sample_guard::bounded(in[i] * gains[i]));
        else
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<double>(sample_guard::bounded(in[i] * inputGain));
    }

    measureInput(numChannels, n);

    if (params.gateActive.isOn())
        updateGate(params.gateThreshold.get(), numChannels, n);

    for (int c = 0; c < numChannels; ++c)
        tightFilters[static_cast<std::size_t>(c)].restartAfterBrokenInput(
            brokenInputLevel, scratch[static_cast<std::size_t>(c)].data(), n);
    // The right channel of a guitar on a stereo track follows the left exactly: one run serves both.
    if (numChannels == 2 && tightFilters[0].sameStateAs(tightFilters[1]) &&
        channel_link::sameSamples(scratch[0].data(), scratch[1].data(), n))
    {
        tightFilters[0].process(scratch[0].data(), n);
        std::copy_n(scratch[0].data(), n, scratch[1].data());
        tightFilters[1] = tightFilters[0];
    }
    else if (numChannels == 2)
        RBJHighPass::processPair(tightFilters[0], scratch[0].data(), tightFilters[1], scratch[1].data(), n);
    else
        tightFilters[0].process(scratch[0].data(), n);
    for (int c = 0; c < numChannels; ++c)
        tightFilters[static_cast<std::size_t>(c)].recoverIfBroken();

    double* const signal[2] = {scratch[0].data(), scratch[1].data()};
    for (int pedal = 0; pedal < 2; ++pedal)
        pedals[static_cast<std::size_t>(pedal)].stage.process(
            signal, models[pedal], pedalLatencyOf(models[pedal][0]), params.mix(pedal).get(),
            params.bypass(pedal).isOn(), numChannels, n);

    updateEqFilters();
    const float outputGain = gainFromDb(params.output.get());
    outputGainRamp.setTargetValue(outputGain);
    const bool outputGliding = glideValues(outputGainRamp, gains, n);
    {
        const double* const stageIn[2] = {scratch[0].data(), scratch[1].data()};
        float* const stageOut[2] = {buffer.getWritePointer(0),
                                    numChannels > 1 ? buffer.getWritePointer(1) : nullptr};
        outputStage.process(stageIn, stageOut, numChannels, n, outputGain, outputGliding ? gains : nullptr);
    }

    for (int c = numChannels; c < numOutputs; ++c)
        buffer.clear(c, 0, n);
    // A silent extra output still runs its high-pass, so its state is the same as if it ran along.
    for (int c = numChannels; c < std::min(numOutputs, 2); ++c)
        outputStage.processSilent(c, buffer.getWritePointer(c), n);

    // The host's bypass cross-fades to the delayed input and, once there, plays exactly it.
    hostBypassed = bypassed;
    // The first block after a prepare has nothing before it to click against.
    if (std::exchange(firstBlockSincePrepare, false))
        hostBypassFade.level = bypassed ? 1.0f : 0.0f;
    hostBypassFade.setTarget(bypassed ? 1.0f : 0.0f);
    if (hostBypassFade.fill(gains, n))
        for (int c = 0; c < numChannels; ++c)
        {
            const float* in = bypassScratch[static_cast<std::size_t>(c)].data();
            float* out = buffer.getWritePointer(c);
            for (int i = 0; i < n; ++i)
                out[i] = (1.0f - gains[i]) * out[i] + gains[i] * in[i];
        }
    else if (bypassed)
        for (int c = 0; c < numChannels; ++c)
            std::copy_n(bypassScratch[static_cast<std::size_t>(c)].data(), n, buffer.getWritePointer(c));

    measureOutput(buffer, n);
}

namespace
{
// Meters both channels (a mono block passes its one channel twice). While the two windows are
// linked (a mono source, or a guitar on a stereo track), one measurement serves both.
template <typename Sample>
void meterPair(const Sample* left, const Sample* right, int n, std::array<RollingRmsDetector, 2>& rms,
               ChannelLink& link, std::array<std::atomic<float>, 2>& peakDb,
               std::array<std::atomic<float>, 2>& rmsDb) noexcept
{
    const bool twins = link.follows(left, right, 2, n, [&] { rms[1].copyFrom(rms[0]); });
    const float peakLeft = levelmeter::blockPeakDb(left, n);
    const float rmsLeft = rms[0].measure(left, n);
    const float peakRight = twins ? peakLeft : levelmeter::blockPeakDb(right, n);
    const float rmsRight = twins ? rmsLeft : rms[1].measure(right, n);
    levelmeter::raisePeak(peakDb[0], peakLeft);
    levelmeter::raisePeak(peakDb[1], peakRight);
    rmsDb[0].store(rmsLeft, std::memory_order_relaxed);
    rmsDb[1].store(rmsRight, std::memory_order_relaxed);
}
} // namespace

VECTOR_CLONES void CobblewortAudioProcessor::measureInput(int numChannels, int n) noexcept
{
    meterPair(scratch[0].data(), scratch[numChannels > 1 ? 1 : 0].data(), n, inputRms, inputMeterLink,
              inputPeakDb, inputRmsDb);
}

VECTOR_CLONES void CobblewortAudioProcessor::measureOutput(const juce::AudioBuffer<float>& buffer,
                                                         int n) noexcept
{
    const int numOutputs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    meterPair(buffer.getReadPointer(0), buffer.getReadPointer(numOutputs > 1 ? 1 : 0), n, outputRms,
              outputMeterLink, outputPeakDb, outputRmsDb);
}

//==============================================================================
void CobblewortAudioProcessor::updateTightFilterIfNeeded()
{
    const float v = params.tight.get();
    if (std::abs(v - lastTight) <= 0.00001f)
        return;
    if (currentSampleRate > 0.0)
        for (auto& f : tightFilters)
            f.setParams(currentSampleRate, static_cast<double>(v) * 1000.0, 0.7071);
    lastTight = v;
}

void CobblewortAudioProcessor::updateEqFilters()
{
    const float tone = params.tone.get();
    const float mid = params.mid.get();
    const float shape = params.shape.get();
    if (tone == lastTone && mid == lastMid && shape == lastShape && currentSampleRate == lastEqSampleRate)
        return;
    lastTone = tone;
    lastMid = mid;
    lastShape = shape;
    lastEqSampleRate = currentSampleRate;
    if (!rateSupported)
        return;

    using Maker = juce::dsp::IIR::ArrayCoefficients<double>;
    const float tilt = std::clamp(tone * 0.06f, -6.0f, 6.0f);
    const double fs = currentSampleRate;
    // The corners sit far below Nyquist at every supported rate; keep them there regardless.
    const auto corner = [fs](double hz) { return std::min(hz, 0.45 * fs); };
    const auto gain = [](float db) { return static_cast<double>(gainFromDb(db)); };
    const auto low = Maker::makeLowShelf(fs, corner(500.0), 0.7071, gain(-tilt));
    const auto high = Maker::makeHighShelf(fs, corner(2000.0), 0.7071, gain(tilt));
    const auto peak = Maker::makePeakFilter(fs, corner(850.0),
                                            static_cast<double>(std::clamp(shape, 0.35f, 4.0f)), gain(mid));
    outputStage.setTone(low, high, peak);
}

void CobblewortAudioProcessor::updateGate(double thresholdDb, int numChannels, int numSamples)
{
    // The gate's timing is fixed (TriggerParams' defaults); only the threshold is the user's.
    dsp::noise_gate::TriggerParams gateParams;
    gateParams.threshold = thresholdDb;
    gateTrigger.SetParams(gateParams);
    gateTrigger.SetSampleRate(currentSampleRate);

    const auto channels = static_cast<std::size_t>(numChannels);
    const auto frames = static_cast<std::size_t>(numSamples);
    gateTrigger.Process(scratchChannelPointers, channels, frames);
    double** gated = gateGain.Process(scratchChannelPointers, channels, frames);
    for (std::size_t c = 0; c < channels; ++c)
        std::copy_n(gated[c], frames, scratchChannelPointers[c]);
}
