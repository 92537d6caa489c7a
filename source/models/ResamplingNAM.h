#pragma once

#include <memory>

#include <nam/dsp.h>

#include "FixedRateNamIsland.h"

// One pedal channel's model, presented at the host rate: owns the model (at its own rate, 48 kHz
// when the file names none) and the island that carries the signal to it and back.
class ResamplingNAM : public nam::DSP
{
  public:
    ResamplingNAM(std::unique_ptr<nam::DSP> model, double hostRate);
    ~ResamplingNAM() override = default;

    void prewarm() override;
    void process(double** input, double** output, int numFrames) override;
    void Reset(double hostRate, int maxBlock) override;

    // Single-channel form used by the block pipeline. Leaves output untouched without a model.
    void process(double* input, double* output, int numFrames) noexcept;

    // Two channels of one pedal at once: while their islands stand in step they share the
    // resampling's bookkeeping and run their filters side by side. Each channel's output is the
    // same, bit for bit, as from its own process(). Both must have a model.
    static void processPair(ResamplingNAM& left, double* leftInput, double* leftOutput, ResamplingNAM& right,
                            double* rightInput, double* rightOutput, int numFrames) noexcept;
    // Whether copyStateFrom(other) works: the same kind of model, prepared alike.
    bool canCopyStateFrom(const ResamplingNAM& other) const;
    // Makes this channel's whole running state (island and model) equal to other's. Never
    // allocates; does nothing when canCopyStateFrom(other) is false.
    void copyStateFrom(const ResamplingNAM& other) noexcept;

    // A fixed gain on what the model gives (a capture's level match); 1 plays it as it is.
    void setOutputGain(double gain) noexcept { outputGain = gain; }
    double getOutputGain() const noexcept { return outputGain; }

    int getLatency() const noexcept { return island.latencySamples; }
    double getEncapsulatedSampleRate() const noexcept { return modelRate; }
    nam::DSP* getEncapsulatedModel() const noexcept { return encapsulatedModel.get(); }
    const quillfen_sound::FixedRateNamIsland& getIsland() const noexcept { return island; }

  private:
    // Scales a block by the capture's level match; the built-in profiles leave it at 1.
    void applyOutputGain(double* output, int numFrames) const noexcept;
    // Declared before the island so the island is destroyed first.
    std::unique_ptr<nam::DSP> encapsulatedModel;
    quillfen_sound::FixedRateNamIsland island;
    double modelRate = quillfen_sound::FixedRateNamIsland::defaultModelRate;
    double outputGain = 1.0;
};
