#pragma once

#include <cstddef>
#include <vector>

#include "audio/RBJBiquad.h"

namespace nam
{
class DSP;
}

namespace quillfen_sound
{
// Runs a model trained at 48 kHz inside any host rate: resamples the host signal to 48 kHz with
// five-point Lagrange interpolation, runs the model there and resamples back. Within 0.5 Hz of
// 48 kHz it steps aside and the model runs on the host's samples directly.
// Used by one thread at a time; process() never allocates after prepare().
class FixedRateNamIsland
{
  public:
    static constexpr double modelRate = 48000.0;
    // Longest host chunk one pass handles; longer blocks run in chunks. Bounds the buffers (and
    // the model's own) at low host rates with very large blocks.
    static constexpr int largestChunk = 2048;

    void prepare(double hostRate, int maxBlock);
    void process(nam::DSP& model, double* input, double* output, int numSamples) noexcept;
    void processActive(nam::DSP& model, float* buffer, int numSamples) noexcept;

    // Whether copyStateFrom(other) works: both prepared alike (same rate and block size).
    bool canCopyStateFrom(const FixedRateNamIsland& other) const noexcept;
    // Takes other's queued audio, interpolator and filter state. Never allocates.
    void copyStateFrom(const FixedRateNamIsland& other) noexcept;

    // Latency in host samples for a (clamped) host rate; the processor reports twice this.
    static int latencyFor(double hostRate) noexcept;
    // Model-rate zeros queued ahead of the first read at this host rate.
    static int primedSamplesFor(double hostRate) noexcept;

    bool active = false;
    bool filterHostSide = false;
    bool filterModelSide = false;
    double hostRate = modelRate;
    double inputStep = 1.0;
    double outputStep = 1.0;
    int maxBlock = 1;
    int latencySamples = 0;

    float inputHistory[5] = {};
    double inputPhase = 1.0;
    int inputHistoryIndex = 0;
    float outputHistory[5] = {};
    double outputPhase = 1.0;
    int outputHistoryIndex = 0;

    RBJBiquad inputFilter1, inputFilter2;
    RBJBiquad outputFilter1, outputFilter2;
    RBJBiquad modelFilter1, modelFilter2;

    std::vector<float> hostScratch;
    std::vector<float> inputFifo;
    std::vector<float> outputFifo;
    std::vector<float> modelBlock;
    std::vector<double> modelBlockDouble;
    std::size_t inputReadPos = 0;
    std::size_t outputReadPos = 0;
};
} // namespace quillfen_sound
