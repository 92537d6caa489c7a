#pragma once

// Base interface of every runnable model: channel counts, the rate it expects, loudness and
// calibration levels, prewarm and reset, and block processing.

#include <optional>
#include <vector>

namespace nam
{
class DSP
{
  public:
    // expectedSampleRate is the rate the model was trained at, or -1 when unknown.
    DSP(int inputChannels, int outputChannels, double expectedSampleRate);
    virtual ~DSP() = default;

    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // Brings the model to the state it reaches after GetPrewarmSamples() samples of silence.
    virtual void prewarm();

    // Processes numFrames >= 1 samples per channel. input may equal output (in place).
    // Never allocates for numFrames up to the size given to Reset / SetMaxBufferSize.
    virtual void process(double** input, double** output, int numFrames) = 0;

    // How many samples of silence settle the model; 0 for models without memory.
    virtual int GetPrewarmSamples() { return 0; }

    // Sizes and zeroes every buffer for blocks of up to maxBufferSize samples (may allocate),
    // then prewarms when prewarm-on-reset is on.
    virtual void Reset(double sampleRate, int maxBufferSize);

    virtual void SetPrewarmOnReset(bool shouldPrewarm) { prewarmOnReset = shouldPrewarm; }

    // Sizes internal buffers for blocks of up to maxBufferSize samples (may allocate).
    virtual void SetMaxBufferSize(int maxBufferSize);

    // Whether CopyStateFrom(other) works: other is the same kind of model, of the same shape and
    // buffer sizes. Models that cannot copy their state say no.
    virtual bool CanCopyStateFrom(const DSP& other) const;
    // Makes this model's running state (its history) equal to other's, so that from here on both
    // give the same output for the same input. Never allocates. Returns false, changing nothing,
    // when CanCopyStateFrom(other) is false.
    virtual bool CopyStateFrom(const DSP& other);

    int NumInputChannels() const { return numInputChannels; }
    int NumOutputChannels() const { return numOutputChannels; }
    double GetExpectedSampleRate() const { return expectedSampleRate; }
    int GetMaxBufferSize() const { return maxBufferSize; }
    bool GetPrewarmOnReset() const { return prewarmOnReset; }

    bool HasLoudness() const { return loudness.has_value(); }
    double GetLoudness() const; // throws std::runtime_error when unknown
    void SetLoudness(double loudnessDb) { loudness = loudnessDb; }

    bool HasInputLevel() const { return inputLevel.has_value(); }
    double GetInputLevel() const; // throws std::runtime_error when unknown
    void SetInputLevel(double levelDbu) { inputLevel = levelDbu; }

    bool HasOutputLevel() const { return outputLevel.has_value(); }
    double GetOutputLevel() const; // throws std::runtime_error when unknown
    void SetOutputLevel(double levelDbu) { outputLevel = levelDbu; }

  protected:
    void SetExpectedSampleRate(double rate) { expectedSampleRate = rate; }

  private:
    int numInputChannels;
    int numOutputChannels;
    double expectedSampleRate;
    int maxBufferSize = 0;
    bool prewarmOnReset = true;
    std::optional<double> loudness, inputLevel, outputLevel;
};
} // namespace nam
