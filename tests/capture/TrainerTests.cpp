// The training loop: a seed gives the same model on any number of threads, and training lowers
// the validation error of a simple pedal, also when it goes on from a model file.

#include <gtest/gtest.h>

#include <cmath>

#include "CaptureSignal.h"
#include "ModelFile.h"
#include "TestPedal.h"
#include "Trainer.h"

using namespace capture;

namespace
{
const TrainingSet& smallSet()
{
    static const TrainingSet data = []
    {
        const auto signal = makeCaptureSignal(48000);
        TrainingSet d;
        // Ten seconds of the playing to train on and five held out, with their context.
        const auto& playing = signal.section("playing");
        d.input.assign(signal.samples.begin() + static_cast<long>(playing.begin),
                       signal.samples.begin() + static_cast<long>(playing.begin + 16 * 48000));
        d.target = capture_test::drivePedal(d.input, 48000);
        d.training = {{8000, 10 * 48000}};
        d.validation = {11 * 48000, 16 * 48000};
        return d;
    }();
    return data;
}

TrainOptions smallOptions(std::uint64_t seed, int threads)
{
    TrainOptions o;
    o.seed = seed;
    o.threads = threads;
    o.batch = 4;
    o.segmentOutputs = 1024;
    o.steps = 60;
    o.validateEvery = 20;
    return o;
}
} // namespace

TEST(Trainer, TheSameSeedGivesTheSameModelOnAnyNumberOfThreads)
{
    Trainer one(smallSet(), smallOptions(3, 1));
    Trainer two(smallSet(), smallOptions(3, 2));
    Trainer other(smallSet(), smallOptions(4, 2));
    for (int i = 0; i < 6; ++i)
    {
        one.step();
        two.step();
        other.step();
    }
    EXPECT_EQ(two.threadCount(), 2);
    EXPECT_EQ(one.weights(), two.weights());
    EXPECT_NE(one.weights(), other.weights());
}

TEST(Trainer, LowersTheValidationErrorAndKeepsTheBest)
{
    auto options = smallOptions(1, 0);
    options.steps = 200;
    options.patience = 100;
    Trainer t(smallSet(), options);
    const double before = t.esrOn(t.weights(), smallSet().validation);
    const auto result = t.run();
    EXPECT_EQ(result.steps, 200);
    EXPECT_LT(result.validationEsr, 0.3 * before) << "from " << before;
    EXPECT_NEAR(t.esrOn(result.weights, smallSet().validation), result.validationEsr, 1e-9);
    const double headScale = result.weights.back();
    EXPECT_EQ(headScale, Trainer::initialWeights(WaveNetShape::profile(), 1, headScale).back()) << "fixed";
}

TEST(Trainer, StopsEarlyOnlyInTheScheduleSecondHalf)
{
    // A rate too small to move the weights: no validation ever beats the first.
    auto options = smallOptions(1, 1);
    options.steps = 200;
    options.validateEvery = 10;
    options.patience = 2;
    options.rateStart = options.rateEnd = 1e-12;
    Trainer t(smallSet(), options);
    const auto result = t.run();
    EXPECT_TRUE(result.stoppedEarly);
    EXPECT_EQ(result.steps, 100) << "the first validation at half of the schedule stops it";
}

TEST(Trainer, StopsWhenInterruptedWithTheBestSoFar)
{
    Trainer t(smallSet(), smallOptions(1, 1));
    std::atomic<bool> stop{false};
    int reports = 0;
    const auto result = t.run(
        [&](const TrainProgress& p)
        {
            ++reports;
            EXPECT_GE(p.secondsLeft, 0.0);
            if (p.step == 30)
                stop = true;
        },
        &stop);
    EXPECT_TRUE(result.interrupted);
    EXPECT_EQ(result.steps, 30);
    EXPECT_EQ(reports, 30);
    EXPECT_LT(result.validationEsr, 1.0);
}

TEST(Trainer, GoesOnFromTheWeightsOfAModelFileOfItsShape)
{
    // A short run, written as a model file, read back as the start of a second run with another
    // seed: the second starts exactly there, its kept model is never worse, and it goes lower.
    auto options = smallOptions(1, 1);
    Trainer first(smallSet(), options);
    const auto firstResult = first.run();
    const auto file = modelDocument(options.shape, firstResult.weights, 48000.0);

    auto more = smallOptions(2, 1);
    more.steps = 200;
    more.patience = 100;
    more.start = weightsOf(file, more.shape);
    Trainer second(smallSet(), more);
    EXPECT_EQ(second.weights(), firstResult.weights);
    const auto secondResult = second.run();
    EXPECT_LT(secondResult.validationEsr, firstResult.validationEsr);

    // Another network is refused with its reason: another size, or the same size laid out otherwise.
    EXPECT_THROW(weightsOf(file, WaveNetShape::wider(4)), std::runtime_error);
    auto reordered = WaveNetShape::profile();
    std::swap(reordered.dilations.front(), reordered.dilations.back());
    EXPECT_THROW(weightsOf(file, reordered), std::runtime_error);
    auto shorter = smallOptions(1, 1);
    shorter.start.assign(10, 0.1f);
    EXPECT_THROW(Trainer(smallSet(), shorter), std::invalid_argument);
}

TEST(Trainer, AnOddSymmetricModelTurnsOverExactlyWithItsInput)
{
    // Trained on an asymmetric pedal, which pulls the weights towards even harmonics: the tied
    // model still plays y(-x) = -y(x) through the runtime, for a lone channel or none, while the
    // free model does not; and the tied one still learns. (Not bit for bit: the runtime's fused
    // multiply-adds round a pair's two terms in another order when they swap.)
    const auto& data = smallSet();
    std::vector<float> x(data.input.begin() + 48000, data.input.begin() + 3 * 48000);
    std::vector<float> flipped(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        flipped[i] = -x[i];
    const auto evenShare = [&](const TrainOptions& o, const std::vector<float>& w)
    {
        auto model = buildModel(modelDocument(o.shape, w, 48000.0));
        const auto y = runModel(*model, x.data(), x.size());
        model = buildModel(modelDocument(o.shape, w, 48000.0));
        const auto yf = runModel(*model, flipped.data(), flipped.size());
        double even = 0, all = 0;
        for (std::size_t i = 0; i < y.size(); ++i)
        {
            even += std::pow(0.5 * (double(y[i]) + yf[i]), 2);
            all += double(y[i]) * y[i];
        }
        return even / all;
    };
    for (const int channels : {3, 4, 5})
    {
        SCOPED_TRACE(channels);
        auto options = smallOptions(5, 1);
        options.shape = WaveNetShape::wider(channels);
        options.steps = 100;
        options.patience = 100;
        Trainer free(data, options);
        const auto freeResult = free.run();
        options.oddSymmetric = true;
        Trainer tied(data, options);
        const double before = tied.esrOn(tied.weights(), data.validation);
        const auto tiedResult = tied.run();

        EXPECT_LT(evenShare(options, tiedResult.weights), 1e-10) << "-100 dB";
        EXPECT_GT(evenShare(options, freeResult.weights), 1e-5);
        EXPECT_LT(tiedResult.validationEsr, 0.5 * before) << "from " << before;
    }
}
