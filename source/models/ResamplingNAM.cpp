/*
 * Plays a model that runs at its own sample rate inside a host that may run at another. Reset
 * prepares the island for both rates and then sizes the model's buffers from it, so it must come
 * before audio. Each block passes through the island, which calls the model, and the output gain
 * is applied last. State can be copied between two channels only when island, model and gain all
 * agree.
 */
#include "ResamplingNAM.h"

#include <algorithm>
#include <cmath>

ResamplingNAM::ResamplingNAM(std::unique_ptr<nam::DSP> model, double hostRate)
    : nam::DSP(1, 1, hostRate), encapsulatedModel(std::move(model))
{
    if (encapsulatedModel != nullptr)
    {
        // A rate of zero or less means the model names none, and modelRate keeps its default.
        if (encapsulatedModel->GetExpectedSampleRate() > 0.0)
            modelRate = encapsulatedModel->GetExpectedSampleRate();
        if (encapsulatedModel->HasLoudness())
            SetLoudness(encapsulatedModel->GetLoudness());
        if (encapsulatedModel->HasInputLevel())
            SetInputLevel(encapsulatedModel->GetInputLevel());
        if (encapsulatedModel->HasOutputLevel())
            SetOutputLevel(encapsulatedModel->GetOutputLevel());
    }
    Reset(hostRate, 2048);
}

void ResamplingNAM::Reset(double hostRate, int maxBlock)
{
    // A host rate of 1 or below counts as unset, and the model's own rate is used instead.
    const double r = hostRate > 1.0 ? hostRate : modelRate;
    const int b = maxBlock >= 2 ? maxBlock : 1;
    SetExpectedSampleRate(r);
    // This must precede the model's Reset, which takes its block size from island.maxBlock.
    island.prepare(r, b, modelRate);

    if (encapsulatedModel != nullptr)
    {
        // The island hands the model at most one chunk's worth of samples per pass.
        const int chunk = island.maxBlock;
        // Rounded up so a fractional frame still has room: a chunk of 512 at 44100 Hz with a 48000
        // Hz model is 557.3 frames, so 558.
        const auto modelFrames = std::max(1, static_cast<int>(std::ceil(chunk * modelRate / r)));
        encapsulatedModel->SetPrewarmOnReset(false);
        encapsulatedModel->Reset(modelRate, modelFrames);
    }
}

void ResamplingNAM::prewarm()
{
    if (encapsulatedModel != nullptr)
        encapsulatedModel->prewarm();
}

void ResamplingNAM::process(double** input, double** output, int numFrames)
{
    // The model is mono, so only channel 0 is read and written.
    if (input != nullptr && output != nullptr)
        process(input[0], output[0], numFrames);
}

void ResamplingNAM::process(double* input, double* output, int numFrames) noexcept
{
    if (encapsulatedModel == nullptr || numFrames <= 0)
        return;
    island.process(*encapsulatedModel, input, output, numFrames);
    applyOutputGain(output, numFrames);
}

void ResamplingNAM::applyOutputGain(double* output, int numFrames) const noexcept
{
    if (outputGain != 1.0)
        for (int i = 0; i < numFrames; ++i)
            output[i] *= outputGain;
}

void ResamplingNAM::processPair(ResamplingNAM& left, double* leftInput, double* leftOutput,
                                ResamplingNAM& right, double* rightInput, double* rightOutput,
                                int numFrames) noexcept
{
    // Falling back to single calls lets a channel that has a model still play when the other has
    // none.
    if (left.encapsulatedModel == nullptr || right.encapsulatedModel == nullptr || numFrames <= 0)
    {
        left.process(leftInput, leftOutput, numFrames);
        right.process(rightInput, rightOutput, numFrames);
        return;
    }
    quillfen_sound::FixedRateNamIsland::processPair(left.island, *left.encapsulatedModel, leftInput,
                                                    leftOutput, right.island, *right.encapsulatedModel,
                                                    rightInput, rightOutput, numFrames);
    // The pair call knows nothing of the gains, and the two channels may have different ones.
    left.applyOutputGain(leftOutput, numFrames);
    right.applyOutputGain(rightOutput, numFrames);
}

bool ResamplingNAM::canCopyStateFrom(const ResamplingNAM& other) const
{
    // The gain is compared because copyStateFrom does not copy it: channels at 1.0 and 0.5 would
    // still sound different afterwards. The null checks come first because the last test
    // dereferences both models.
    return encapsulatedModel != nullptr && other.encapsulatedModel != nullptr &&
           outputGain == other.outputGain && island.canCopyStateFrom(other.island) &&
           encapsulatedModel->CanCopyStateFrom(*other.encapsulatedModel);
}

void ResamplingNAM::copyStateFrom(const ResamplingNAM& other) noexcept
{
    if (!canCopyStateFrom(other))
        return;
    island.copyStateFrom(other.island);
    encapsulatedModel->CopyStateFrom(*other.encapsulatedModel);
}
