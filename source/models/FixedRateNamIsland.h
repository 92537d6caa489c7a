#pragma once

#include <cstddef>
#include <vector>

#include "audio/BiquadPairBlocks.h"
#include "audio/RBJBiquad.h"
#include "models/LagrangeRing.h"

namespace nam
{
class DSP;
}

namespace quillfen_sound
{
// Runs a model trained at its own rate (48 kHz for the built-in profiles) inside any host rate:
// resamples the host signal to the model's rate with five-point Lagrange interpolation, runs the
// model there and resamples back. Within 0.5 Hz of the model's rate it steps aside and the model
// runs on the host's samples directly.
// Used by one thread at a time; process() never allocates after prepare().
class FixedRateNamIsland
{
  public:
    static constexpr double defaultModelRate = 48000.0;
    // Longest host chunk one pass handles; longer blocks run in chunks. Bounds the buffers (and
    // the model's own) at low host rates with very large blocks.
    static constexpr int largestChunk = 2048;

    void prepare(double hostRate, int maxBlock, double rateOfModel = defaultModelRate);
    void process(nam::DSP& model, double* input, double* output, int numSamples) noexcept;

    // Two channels' islands fed the same way (one pedal's left and right): while they stand in
    // step, they share the phase walk and their filters run side by side; each channel's result
    // is the same, bit for bit, as from process(). Out of step, each runs on its own.
    bool inStepWith(const FixedRateNamIsland& other) const noexcept;
    static void processPair(FixedRateNamIsland& left, nam::DSP& leftModel, double* leftInput,
                            double* leftOutput, FixedRateNamIsland& right, nam::DSP& rightModel,
                            double* rightInput, double* rightOutput, int numSamples) noexcept;

    // Whether copyStateFrom(other) works: both prepared alike (same rate and block size).
    bool canCopyStateFrom(const FixedRateNamIsland& other) const noexcept;
    // Takes other's queued audio, interpolator and filter state. Never allocates.
    void copyStateFrom(const FixedRateNamIsland& other) noexcept;

    // Latency in host samples at a (clamped) host rate for a model of the given rate.
    static int latencyFor(double hostRate, double rateOfModel = defaultModelRate) noexcept;
    // The wet signal's delay in host samples, with its fraction: what latencyFor rounds for a
    // model at any rate but 48 kHz.
    static double signalDelay(double hostRate, double rateOfModel) noexcept;
    // Model-rate zeros queued ahead of the first read.
    static int primedSamplesFor(double hostRate, double rateOfModel = defaultModelRate) noexcept;

    bool active = false;
    bool filterHostSide = false;
    bool filterModelSide = false;
    double hostRate = defaultModelRate;
    double modelRate = defaultModelRate;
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

    // The fourth-order low-passes' two sections (their designs), the same run eight samples at a
    // time, and the running state of each: host side in and out, and model side.
    RBJBiquad hostSideFilter1, hostSideFilter2;
    RBJBiquad modelFilter1, modelFilter2;
    BiquadPairBlocks hostSideBlocks, modelSideBlocks;
    BiquadPairBlocks::State inputFilterState, outputFilterState, modelFilterState;

    std::vector<float> hostScratch;
    std::vector<float> inputFifo;
    std::vector<float> outputFifo;
    std::vector<float> modelBlock;
    std::vector<double> modelBlockDouble;
    std::size_t inputReadPos = 0;
    std::size_t outputReadPos = 0;

    // The phase walks of a block's two reads, worked out side by side before the block runs.
    lagrange::PlannedWalk plannedInputWalk, plannedOutputWalk;

  private:
    // One host block through N islands in step: the host side filtered and queued at the host
    // rate, every whole model-rate sample the queue holds read out and run through the models,
    // then the block's output read back at the host rate and filtered.
    template <std::size_t N>
    static void runActive(FixedRateNamIsland* const (&islands)[N], nam::DSP* const (&models)[N],
                          const double* const (&inputs)[N], double* const (&outputs)[N], int n) noexcept;
    // The model-rate points this many unread host samples allow (input guard held back), and
    // whether this many unread model samples carry a host block of n.
    int modelPointsFrom(std::size_t unreadHostSamples) const noexcept;
    bool readsBack(std::size_t unreadModelSamples, int n) const noexcept;
    static void planWalks(FixedRateNamIsland& lead, int n) noexcept;
    template <std::size_t N>
    static void queueInput(FixedRateNamIsland* const (&islands)[N], const double* const (&inputs)[N],
                           int n) noexcept;
    template <std::size_t N>
    static void runModels(FixedRateNamIsland* const (&islands)[N], nam::DSP* const (&models)[N]) noexcept;
    template <std::size_t N>
    static void readOutput(FixedRateNamIsland* const (&islands)[N], double* const (&outputs)[N],
                           int n) noexcept;
    // The same two filter sections of every island, each over its own block in place.
    template <std::size_t N>
    static void filterSections(FixedRateNamIsland* const (&islands)[N],
                               BiquadPairBlocks FixedRateNamIsland::*blocks,
                               BiquadPairBlocks::State FixedRateNamIsland::*state, float* const (&data)[N],
                               int n) noexcept;
};
} // namespace quillfen_sound
