#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "WaveNetPass.h"
#include "WaveNetShape.h"

namespace capture
{
struct Range
{
    std::size_t begin = 0, end = 0; // samples [begin, end)
    std::size_t size() const { return end - begin; }
};

// An aligned input/target pair at the model's rate, with the stretches training may draw its
// segments' outputs from and the stretch the kept model is chosen on (which training never sees).
struct TrainingSet
{
    std::vector<float> input, target;
    double sampleRate = 48000.0;
    std::vector<Range> training;
    Range validation;
};

struct TrainOptions
{
    WaveNetShape shape = WaveNetShape::profile();
    std::uint64_t seed = 1;
    int segmentOutputs = 8192; // outputs per segment (plus the receptive field as context)
    int batch = 8;
    int threads = 0; // 0: one per core
    int steps = 8000;
    double rateStart = 1e-2, rateEnd = 4e-4; // exponential decay over the steps, after a warm-up
    int warmupSteps = 40;
    int validateEvery = 100;
    int patience = 8;         // validations without a better model before stopping early (in the
                              // schedule's second half)
    double maxSeconds = 0;    // wall-clock cap (0: none); with it a run is no longer repeatable
    double maxCpuSeconds = 0; // the same in the process's CPU time (for comparisons on a busy machine)
    double headScale = 0;     // the output scale; 0: the target's RMS
    // Tie the weights so that the model's output turns over exactly with its input (for a pedal
    // that clips both half-waves alike: no even harmonics of its own); see OddSymmetry.
    bool oddSymmetric = false;
    // Weights to go on from (a model of this shape, its own head scale included), e.g. to spend
    // more time on a model in several runs; empty: drawn from the seed. With oddSymmetric the
    // start is put on the symmetric set first.
    std::vector<float> start;
};

struct TrainProgress
{
    int step = 0, steps = 0;
    double seconds = 0, secondsLeft = 0;
    double done = 0; // 0..1, by steps or by the time cap, whichever is further
    double validationEsr = 1, bestEsr = 1;
};

struct TrainResult
{
    std::vector<float> weights; // the best on the validation stretch
    double validationEsr = 1;
    int steps = 0;
    double seconds = 0;
    bool interrupted = false, stoppedEarly = false;
};

// Fits the network to a training set: mini-batches of random segments, Adam, the segment loss,
// the rate schedule, validation with the model runtime, the best weights kept. A run with the
// same seed and options gives the same weights on any number of threads: each segment's gradient
// is summed in batch order.
class Trainer
{
  public:
    Trainer(const TrainingSet& data, const TrainOptions& options);
    ~Trainer();

    // One optimiser step (`elapsed`: seconds into the run, for a time-capped schedule); returns
    // the batch's mean loss.
    double step(double elapsed = 0);
    // Plain ESR of the runtime's model with these weights on a stretch (run with its context).
    double esrOn(const std::vector<float>& weights, Range range) const;
    TrainResult run(const std::function<void(const TrainProgress&)>& report = {},
                    const std::atomic<bool>* interrupt = nullptr);

    const std::vector<float>& weights() const { return current; }
    void setWeights(const std::vector<float>& w) { current = w; }
    int stepsTaken() const { return taken; }
    int threadCount() const { return threads; }

    // The initial weights for a shape: fan-in scaled uniform draws; the head starts small and the
    // head scale is the one given.
    static std::vector<float> initialWeights(const WaveNetShape& shape, std::uint64_t seed, float headScale);

  private:
    struct Rng
    {
        std::uint64_t state;
        std::uint64_t next();
        double uniform(); // [0, 1)
    };
    std::size_t drawSegment();
    double progressAt(int step, double seconds) const; // 0..1 through the rate schedule
    double rateAt(int step, double seconds) const;

    const TrainingSet& data;
    TrainOptions options;
    int threads = 1;
    int receptiveField;
    std::size_t weightCount;
    std::vector<float> current;
    std::vector<std::unique_ptr<PassScratch<float>>> scratch; // one per thread
    std::vector<std::vector<float>> segmentGradients;         // one per batch entry
    std::vector<double> segmentLosses;
    std::vector<double> gradient;
    std::unique_ptr<class Adam> adam;
    std::unique_ptr<class OddSymmetry> symmetry; // null: free weights
    Rng rng;
    int taken = 0;
};
} // namespace capture
