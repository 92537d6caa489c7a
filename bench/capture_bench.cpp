// Training speed of the capture trainer: seconds per optimiser step of the profile shape on the
// batch tools/profiles/train.py uses (four segments of 32768 input samples), on one thread and on
// two. bench/capture_step_ratio.sh compares the one-thread figure with train.py's step.
//   capture_bench [steps] [channels]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CaptureSignal.h"
#include "TestPedal.h"
#include "Trainer.h"

using namespace capture;

namespace
{
double secondsPerStep(const TrainingSet& data, TrainOptions options, int threads, int steps)
{
    options.threads = threads;
    Trainer trainer(data, options);
    trainer.step(); // first touch of every buffer
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        trainer.step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / steps;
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
    const double one = secondsPerStep(data, options, 1, steps);
    const double two = secondsPerStep(data, options, 2, steps);
    std::printf("passes: %s\n", passInstructionSet());
    std::printf("channels %d, batch 4 x 32768 inputs: one thread %.4f s/step, two threads %.4f s/step, "
                "two/one speed-up %.2fx (goal >= 1.7)\n",
                channels, one, two, one / two);
    std::printf("capture_step_seconds %.6f\n", one);
    return 0;
}
