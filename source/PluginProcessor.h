#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <noise_gate/Gain.h>
#include <noise_gate/Trigger.h>

#include "Pedal.h"
#include "ProcessorParameters.h"
#include "audio/ChannelLink.h"
#include "audio/CrossFade.h"
#include "audio/DelayLine.h"
#include "audio/OutputStage.h"
#include "audio/RBJHighPass.h"
#include "audio/RollingRmsDetector.h"
#include "models/Capture.h"
#include "models/ResamplingNAM.h"
#include "presets/CurrentPreset.h"

// The GRITLANTERN processor: parameters and state, the block pipeline around the two neural
// pedals, and (as a juce::Thread) the background loader that builds and swaps their models.
class CobblewortAudioProcessor : public juce::AudioProcessor,
                                 public juce::AudioProcessorValueTreeState::Listener,
                                 public juce::Thread
{
  public:
    static constexpr int defaultPedalAProfile = 0;
    static constexpr int defaultPedalBProfile = 9;
    static constexpr int minimumScratchSize = 4096;
    // Longest an offline block waits for a model change asked for before it (a capture's build
    // takes a few seconds at most); past it the block plays what is installed.
    static constexpr int offlineLoadWaitMs = 20000;

    using ModelOwners = Pedal::ModelOwners;
    using ModelSlots = Pedal::ModelSlots;

    CobblewortAudioProcessor();
    ~CobblewortAudioProcessor() override;

    const juce::String getName() const override { return "GRITLANTERN"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host's own bypass: the input, delayed by the reported latency.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void run() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::StringArray getProfileNames();
    // The rule every reader uses to turn a profile choice's raw value into an index.
    static int profileIndexFromRaw(float raw) noexcept;
    // Delay in host samples that one pedal's resampling adds at this rate.
    static int pedalLatencyFor(double sampleRate) noexcept;
    // Host rates the pedals run at. Outside this range the plug-in passes its input through
    // unchanged (bounded), builds no model and reports no latency.
    static constexpr double lowestSupportedRate = 8000.0;
    static constexpr double highestSupportedRate = 768000.0;
    static bool isSupportedRate(double sampleRate) noexcept;

    std::unique_ptr<ResamplingNAM> loadProfileByIndex(int profileIndex, double hostRate, int maxBlock) const;
    ModelOwners loadProfileForChannels(int profileIndex, double hostRate, int maxBlock) const;

    void requestProfileLoad(int pedalBits);
    bool waitForPendingModelLoads(int timeoutMs);
    bool arePedalModelsLoaded(int pedal) const;
    // The loader's request bit for a pedal.
    static constexpr int pedalBit(int pedal) noexcept { return 1 << pedal; }

    // A user's own capture on a pedal (0 = A, 1 = B). The file is read and its model built on the
    // loader thread; the pedal changes only once the capture runs, and a file that does not
    // leaves everything as it was and posts a message for the pedal.
    void loadCaptureFile(int pedal, const juce::File& file);
    // Back to the built-in profile the pedal's parameter names.
    void useBuiltInProfile(int pedal);
    // The capture a pedal runs or is about to, empty for a built-in profile.
    juce::String captureName(int pedal) const;
    // The latest message for a pedal and when it was posted.
    PedalMessage pedalMessage(int pedal) const;

    // Presets, on the message thread. A preset is a saved state under a name: applying one
    // restores it as a host restores a session, so the host hears every parameter move. False,
    // and nothing changes, when the bytes are not a state of this plug-in.
    bool applyPreset(const juce::String& name, const void* data, std::size_t size);
    // The preset chosen last (empty for none), and whether any setting has moved since.
    juce::String presetName() const;
    bool isPresetEdited() const;

    // Meter slots in dB (-60 floor). Peaks are taken with exchange(-60); RMS read with load().
    std::array<std::atomic<float>, 2> inputPeakDb, outputPeakDb, inputRmsDb, outputRmsDb;

    juce::AudioProcessorValueTreeState parameters;

  private:
    // Tests look at the loader's and the pipeline's state through this one class.
    friend struct ProcessorTestAccess;

    const ProcessorParameters params{parameters};

    // The root attributes that carry the preset's name and its edited mark in a saved state.
    static constexpr const char* presetAttribute = "preset";
    static constexpr const char* presetEditedAttribute = "presetEdited";
    // Restores a saved state; false, with nothing changed, when the blob is not one of ours.
    bool restoreState(const void* data, std::size_t size);
    CurrentPreset::Snapshot settingsSnapshot() const;

    void prepareScratch(int size);
    void processWhole(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void processStages(juce::AudioBuffer<float>& buffer, int numSamples, int numChannels, int numOutputs,
                       bool bypassed);
    void passThrough(juce::AudioBuffer<float>& buffer, int numSamples, int numChannels) noexcept;
    void prepareRamps(double sampleRate);
    void measureInput(int numChannels, int numSamples) noexcept;
    void measureOutput(const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void updateLatency();
    void updateTightFilterIfNeeded();
    void updateEqFilters();
    void updateGate(double thresholdDb, int numChannels, int numSamples);

    void loadPedalProfile(int pedal, int profileIndex, double sampleRate, int maxBlock);
    void installProfileModels(ModelOwners& owners, ModelSlots& active, ModelOwners&& incoming);
    std::uint64_t swapModels(ModelOwners& owners, ModelSlots& active, ModelOwners&& incoming,
                             ModelOwners& retired);
    void freeWhenUnused(ModelOwners&& retired, std::uint64_t completedAtSwap);
    // Returns whether a capture was built (or tried).
    bool serveLoad(int pedal, unsigned int generation, double sampleRate, int maxBlock);
    void serveCaptureFile(int pedal, const juce::File& file, unsigned int generation, double sampleRate,
                          int maxBlock);
    bool installIfCurrent(int pedal, ModelOwners&& incoming, unsigned int generation, int profileIndex,
                          unsigned int captureSerial);
    std::shared_ptr<const Capture> heldCapture(int pedal, unsigned int serial) const;
    void postMessage(int pedal, const juce::String& text);
    int pedalLatencyOf(const ResamplingNAM* model) const noexcept;
    int reportedLatency() const;
    bool loadsSettled() const;
    void settleLoadsForOfflineBlock();
    bool pedalAsRequested(int pedal) const;
    bool pedalsAsRequested() const;

    std::array<Pedal, 2> pedals; // A, B

    std::array<std::vector<double>, 2> scratch;
    double* scratchChannelPointers[2] = {nullptr, nullptr};

    std::array<RollingRmsDetector, 2> inputRms, outputRms;
    // Whether each pair's second detector still follows the first (see meterPair).
    ChannelLink inputMeterLink, outputMeterLink;
    dsp::noise_gate::Trigger gateTrigger;
    dsp::noise_gate::Gain gateGain;

    std::array<RBJHighPass, 2> tightFilters;
    OutputStage outputStage;
    std::array<DelayLine<float>, 2> bypassDelays; // the input, delayed by the reported latency

    std::array<std::vector<float>, 2> bypassScratch;

    // Controls that would click if they jumped at a block boundary move a few milliseconds at a
    // time instead (the pedals' mixes and bypasses in their stages). Each starts at its target on
    // prepare, so a setting that does not move plays exactly as it would without them.
    juce::SmoothedValue<float> inputGainRamp, outputGainRamp;
    CrossFade hostBypassFade; // 1 when the host bypasses us
    bool hostBypassed = false, firstBlockSincePrepare = false;
    // Set by a restore: the next block takes the restored settings at once, as a prepare would.
    std::atomic<bool> settleControls{false};
    void settleRampsAtControls() noexcept;
    std::vector<float> glideScratch; // one block of a glide's or fade's values

    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    bool rateSupported = true;
    std::atomic<int> fallbackPedalLatency{0}; // a pedal without a model delays its dry signal by this
    float lastTight = -1.0f, lastTone = -1000.0f, lastMid = -1000.0f, lastShape = -1.0f;
    double lastEqSampleRate = -1.0;

    std::atomic<bool> prepared{false};
    // Written by prepareToPlay before it raises loadGeneration; the loader reads the generation
    // first and the pair second, so a pass that sees the new generation sees the new pair too.
    std::atomic<double> loaderSampleRate{44100.0};
    std::atomic<int> loaderBlockSize{512};

    std::atomic<unsigned int> loadGeneration{0};
    std::atomic<int> pendingLoads{0};
    std::atomic<bool> loaderBusy{false};
    std::atomic<int> activeBlocks{0};
    std::atomic<std::uint64_t> completedBlocks{0};

    // Capture files asked for, on the message and loader threads only.
    struct FileRequest
    {
        int pedal = 0;
        juce::File file;
    };
    std::vector<FileRequest> fileRequests;
    std::atomic<int> fileRequestsPending{0};
    std::atomic<unsigned int> captureSerials{0};
    mutable juce::CriticalSection captureLock;

    CurrentPreset currentPreset;

    // Rung by every request; the idle loader sleeps on it (std::atomic wait, a futex on Linux).
    std::atomic<int> loaderDoorbell{0};
    void wakeLoader() noexcept;

    juce::CriticalSection modelSwapLock;
    std::atomic<std::thread::id> audioThread{};
    juce::WaitableEvent loadsIdle{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CobblewortAudioProcessor)
};
