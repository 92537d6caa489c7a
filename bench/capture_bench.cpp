// Training speed of the capture trainer: seconds per optimiser step of the profile shape on the
// batch tools/profiles/train_torch.py uses (four segments of 32768 input samples), on one thread and on
// two. bench/capture_step_ratio.sh compares the one-thread figure with train_torch.py's step.
//   capture_bench [steps] [channels]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <time.h>

#include "CaptureSignal.h"
#include "TestPedal.h"
#include "Trainer.h"

using namespace capture;

namespace
{
struct Timing
{
    double wall = 0, cpu = 0; // seconds per step; cpu: the process's CPU time
};

double cpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Timing secondsPerStep(const TrainingSet& data, TrainOptions options, int threads, int steps)
{
    options.threads = threads;
    Trainer trainer(data, options);
    trainer.step(); // first touch of every buffer
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuNow();
    for (int i = 0; i < steps; ++i)
        trainer.step();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / steps,
            (cpuNow() - c0) / steps};
}
} // namespace

int main(int argc, char** argv)
{
    const int steps = argc > 1 ? std::atoi(argv[1]) : 20;
    const int channels = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto signal = makeCaptureSignal(48000);
    TrainingSet data;
    data.input = signal.samples;
    data.target = capture_test::drivePedal(signal.samples, 48000);
    data.training = {{signal.section("silence").begin, signal.section("playing").end}};
    data.validation = {signal.section("validation").begin, signal.section("validation").end};

    TrainOptions options;
    options.shape = WaveNetShape::wider(channels);
    options.batch = 4;
    options.segmentOutputs = 32768 - options.shape.receptiveField() + 1;
    const auto one = secondsPerStep(data, options, 1, steps);
    const auto two = secondsPerStep(data, options, 2, steps);
    std::printf("passes: %s\n", passInstructionSet());
    std::printf(
        "channels %d, batch 4 x 32768 inputs: one thread %.4f s/step (CPU %.4f s), two threads %.4f s/step "
        "(CPU %.4f s); two/one speed-up %.2fx (goal >= 1.7; needs two idle cores)\n",
        channels, one.wall, one.cpu, two.wall, two.cpu, one.wall / two.wall);
    // The trainer's own step (8 segments of 8192 outputs): half the memory per thread of the
    // batch above, whose two threads' passes (about 16 MB each) no longer fit the shared cache
    // together on some CPUs.
    TrainOptions own;
    own.shape = options.shape;
    const auto ownOne = secondsPerStep(data, own, 1, steps);
    const auto ownTwo = secondsPerStep(data, own, 2, steps);
    std::printf(
        "channels %d, the trainer's batch (%d x %d outputs): one thread %.4f s/step, two threads %.4f "
        "s/step; two/one speed-up %.2fx (goal >= 1.7)\n",
        channels, own.batch, own.segmentOutputs, ownOne.wall, ownTwo.wall, ownOne.wall / ownTwo.wall);
    std::printf("capture_step_seconds %.6f\ncapture_step_cpu_seconds %.6f\n", one.wall, one.cpu);
    return 0;
}
