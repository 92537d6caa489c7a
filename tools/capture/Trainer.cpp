/*
 * Trains a network's weights by gradient descent on random segments of an aligned recording and
 * keeps the set that scores best on a held-out stretch. The constructor checks the data, allocates
 * all per-thread and per-segment buffers and sets the starting weights. From then on run()
 * alternates step(), which changes the current weights, with esrOn(), which only measures them.
 * The count of steps taken and the random state live in the object, so the learning rate and the
 * segments drawn depend on what was called before.
 */
#include "Trainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include <time.h>

#include "Adam.h"
#include "Loss.h"
#include "ModelFile.h"
#include "OddSymmetry.h"

namespace capture
{
namespace
{
// Process CPU time adds up over all threads, so with several busy threads it runs faster than the
// wall clock.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
} // namespace

std::uint64_t Trainer::Rng::next()
{
    // splitmix64: the same numbers on every platform and library.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Trainer::Rng::uniform()
{
    // The top 53 bits fill a double's mantissa exactly and the factor is 2^-53, so the largest
    // result is 1 - 2^-53 and never 1.
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

std::vector<float> Trainer::initialWeights(const WaveNetShape& shape, std::uint64_t seed, float headScale)
{
    // The changed seed starts this generator at another state than the one that draws segments,
    // which begins at the plain seed. The order of the fills below is part of the result: swapping
    // two of them gives other weights for the same seed.
    Rng r{seed ^ 0x5EEDull};
    const WeightLayout L(shape);
    std::vector<float> w(L.count, 0.0f);
    const auto fill = [&](std::size_t at, std::size_t n, double bound)
    {
        for (std::size_t i = 0; i < n; ++i)
            w[at + i] = static_cast<float>((2.0 * r.uniform() - 1.0) * bound);
    };
    const std::size_t C = static_cast<std::size_t>(shape.channels);
    fill(L.rechannel, C, 1.0);
    for (int i = 0; i < shape.layers(); ++i)
    {
        const std::size_t K = static_cast<std::size_t>(shape.kernels[i]);
        // The bound shrinks with the number of inputs to each sum: 3 channels and a kernel of 9
        // give 1 / sqrt(27), about 0.19.
        const double b = 1.0 / std::sqrt(static_cast<double>(C * K));
        fill(L.conv[i], C * C * K, b);
        fill(L.convBias[i], C, b);
        fill(L.mixin[i], C, 1.0);
        const double b1 = 1.0 / std::sqrt(static_cast<double>(C));
        fill(L.mix1x1[i], C * C, b1);
        fill(L.bias1x1[i], C, b1);
    }
    // A small head keeps the first steps from throwing the output level far off.
    fill(L.head, C * static_cast<std::size_t>(shape.headKernel),
         0.1 / std::sqrt(static_cast<double>(C * static_cast<std::size_t>(shape.headKernel))));
    w[L.headBias] = 0.0f;
    w[L.headScale] = headScale;
    return w;
}

// The training set is held by reference and must outlive the trainer; the options are copied.
Trainer::Trainer(const TrainingSet& d, const TrainOptions& o)
    : data(d), options(o), receptiveField(o.shape.receptiveField()),
      weightCount(o.shape.weightCount()), rng{o.seed}
{
    if (data.input.size() != data.target.size())
        throw std::invalid_argument("input and target differ in length");
    // Stretches shorter than a segment are accepted but never drawn from, so at least one long
    // enough must exist. The bound on begin guarantees that step() can read a full context before
    // any segment.
    std::size_t usable = 0;
    for (const auto& r : data.training)
        if (r.begin < static_cast<std::size_t>(receptiveField) || r.end > data.target.size())
            throw std::invalid_argument("a training stretch lacks context or runs past the data");
        else if (r.size() >= static_cast<std::size_t>(options.segmentOutputs))
            usable += r.size();
    if (usable == 0)
        throw std::invalid_argument("no training stretch is as long as a segment");

    threads = options.threads > 0 ? options.threads
                                  : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Threads share out whole segments, so more threads than batch entries would have nothing to
    // do.
    threads = std::min(threads, options.batch);
    for (int i = 0; i < threads; ++i)
        scratch.push_back(
            std::make_unique<PassScratch<float>>(options.shape, options.segmentOutputs + receptiveField - 1));
    // One gradient buffer per segment, not per thread: floating-point sums depend on their order,
    // and this lets step() add them in the same order for any thread count.
    segmentGradients.assign(static_cast<std::size_t>(options.batch), std::vector<float>(weightCount));
    segmentLosses.assign(static_cast<std::size_t>(options.batch), 0.0);
    gradient.assign(weightCount, 0.0);

    // The head scale sets the output's scale: the target's RMS puts the head weights near 1.
    double energy = 0.0;
    for (const float v : data.target)
        energy += static_cast<double>(v) * v;
    const double rms = std::sqrt(energy / static_cast<double>(std::max<std::size_t>(1, data.target.size())));
    // The floor keeps the scale above zero for a silent target; at zero the output and every
    // gradient passed back through the head would vanish.
    const double headScale = options.headScale > 0 ? options.headScale : std::max(1e-3, rms);
    if (options.start.empty())
        current = initialWeights(options.shape, options.seed, static_cast<float>(headScale));
    else if (options.start.size() == weightCount)
        current = options.start;
    else
        throw std::invalid_argument("the starting weights are not a model of the shape being trained");
    if (options.oddSymmetric)
    {
        symmetry = std::make_unique<OddSymmetry>(options.shape);
        if (options.start.empty())
            symmetry->tie(current.data());
        else
            symmetry->project(current.data());
    }
    // One entry fewer than there are weights: the head scale stays fixed and gets no gradient.
    adam = std::make_unique<Adam>(weightCount - 1);
}

// Defined here because the header only declares Adam and OddSymmetry, and unique_ptr needs the
// complete types to delete them.
Trainer::~Trainer() = default;

// Every possible start is equally likely. With segments of 100 and stretches of 100 and 250
// samples there are 1 + 151 = 152 starts; a pick of 5 passes the first stretch, becomes 4 and
// lands 4 samples into the second.
std::size_t Trainer::drawSegment()
{
    // A stretch with probability by its length, then a start inside it.
    const auto L = static_cast<std::size_t>(options.segmentOutputs);
    std::size_t total = 0;
    for (const auto& r : data.training)
        if (r.size() >= L)
            total += r.size() - L + 1;
    auto pick = static_cast<std::size_t>(rng.uniform() * static_cast<double>(total));
    for (const auto& r : data.training)
    {
        if (r.size() < L)
            continue;
        const std::size_t n = r.size() - L + 1;
        if (pick < n)
            return r.begin + pick;
        pick -= n;
    }
    return data.training.back().end - L;
}

double Trainer::progressAt(int s, double seconds) const
{
    // Under a time cap the schedule follows whichever runs out first, steps or time.
    double f = std::min(1.0, static_cast<double>(s) / std::max(1, options.steps));
    // A CPU cap takes precedence over a wall-clock cap; run() measures its seconds by the same
    // choice, and the two must agree.
    const double cap = options.maxCpuSeconds > 0 ? options.maxCpuSeconds : options.maxSeconds;
    if (cap > 0)
        f = std::max(f, std::min(1.0, seconds / cap));
    return f;
}

double Trainer::rateAt(int s, double seconds) const
{
    // Counting from s + 1 gives the first step a small rate instead of zero: 1/40 of the full one
    // for a warm-up of 40.
    const double warm = std::min(1.0, (s + 1.0) / std::max(1, options.warmupSteps));
    // The decay is geometric: from 1e-2 to 4e-4 the rate halfway through is 2e-3.
    return warm * options.rateStart * std::pow(options.rateEnd / options.rateStart, progressAt(s, seconds));
}

double Trainer::step(double elapsed)
{
    const int B = options.batch, L = options.segmentOutputs, rf = receptiveField;
    // All starts are drawn before any thread begins, so the generator needs no lock and the draws
    // don't depend on the thread count.
    std::vector<std::size_t> starts(static_cast<std::size_t>(B));
    for (auto& s : starts)
        s = drawSegment();

    // Each thread takes every threads-th segment: for 8 segments on 3 threads, thread 0 does 0, 3
    // and 6. It writes only its own scratch and those segments' entries, so no locking is needed.
    const auto work = [&](int thread)
    {
        auto& sc = *scratch[static_cast<std::size_t>(thread)];
        std::vector<float> gy(static_cast<std::size_t>(L));
        for (int b = thread; b < B; b += threads)
        {
            const std::size_t o = starts[static_cast<std::size_t>(b)];
            // The input starts receptiveField - 1 samples early, which lines up the first output
            // with target sample o.
            forward(sc, current.data(), data.input.data() + (o - static_cast<std::size_t>(rf - 1)));
            segmentLosses[static_cast<std::size_t>(b)] =
                segmentLoss(sc.y.data(), data.target.data() + o, L, gy.data());
            auto& g = segmentGradients[static_cast<std::size_t>(b)];
            // backward() adds to what the buffer holds, so the previous step's gradient must be
            // cleared.
            std::fill(g.begin(), g.end(), 0.0f);
            backward(sc, current.data(), gy.data(), g.data());
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work, t);
    work(0);
    for (auto& t : pool)
        t.join();

    std::fill(gradient.begin(), gradient.end(), 0.0);
    double loss = 0.0;
    for (int b = 0; b < B; ++b)
    {
        loss += segmentLosses[static_cast<std::size_t>(b)];
        const auto& g = segmentGradients[static_cast<std::size_t>(b)];
        for (std::size_t i = 0; i < weightCount; ++i)
            gradient[i] += g[i];
    }
    loss /= B;
    // Projected before the norm is taken, so that the limit applies to the gradient Adam receives.
    if (symmetry)
        symmetry->project(gradient.data());
    bool finite = std::isfinite(loss);
    double norm = 0.0;
    for (auto& g : gradient)
    {
        g /= B;
        norm += g * g;
        finite = finite && std::isfinite(g);
    }
    // A batch that throws the gradient far off (a hard-clipping fuzz can) is scaled back.
    constexpr double maxNorm = 10.0;
    // norm is still the squared length here: a value of 400 means a length of 20, and the gradient
    // is halved.
    if (norm > maxNorm * maxNorm)
        for (auto& g : gradient)
            g *= maxNorm / std::sqrt(norm);
    // A batch with a NaN or infinity leaves the weights and Adam's state untouched, but still
    // counts as a step, so the schedule moves on and run() can't loop forever on it.
    if (finite)
        adam->step(current.data(), gradient.data(), rateAt(taken, elapsed));
    ++taken;
    return loss;
}

double Trainer::esrOn(const std::vector<float>& w, Range range) const
{
    // Near the start of the data there may be less than a full context; what there is gets run
    // first and its outputs are left out of the error.
    const auto context = std::min(range.begin, static_cast<std::size_t>(receptiveField - 1));
    auto model = buildModel(modelDocument(options.shape, w, data.sampleRate));
    const auto y = runModel(*model, data.input.data() + (range.begin - context), range.size() + context);
    return esr(y.data() + context, data.target.data() + range.begin, range.size());
}

TrainResult Trainer::run(const std::function<void(const TrainProgress&)>& report,
                         const std::atomic<bool>* interrupt)
{
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const double cpu0 = cpuSeconds();
    // Seconds into the run as the cap counts them: CPU time under a CPU cap, else wall time.
    const auto seconds = [&]
    {
        return options.maxCpuSeconds > 0 ? cpuSeconds() - cpu0
                                         : std::chrono::duration<double>(clock::now() - t0).count();
    };
    const double cap = options.maxCpuSeconds > 0 ? options.maxCpuSeconds : options.maxSeconds;
    TrainResult result;
    // The starting weights are the first candidate, so a run that ends before any step still
    // returns a usable result.
    result.weights = current;
    result.validationEsr = esrOn(current, data.validation);
    int sinceBetter = 0;
    TrainProgress p;
    p.steps = options.steps;
    p.validationEsr = p.bestEsr = result.validationEsr;
    while (taken < options.steps)
    {
        if (interrupt != nullptr && interrupt->load())
        {
            result.interrupted = true;
            // The weights since the last validation may be the best so far.
            if (taken % options.validateEvery != 0)
                if (const double e = esrOn(current, data.validation); e < result.validationEsr)
                {
                    result.validationEsr = e;
                    result.weights = current;
                }
            break;
        }
        if (cap > 0 && seconds() >= cap)
            break;
        step(seconds());
        const bool last = taken == options.steps;
        if (taken % options.validateEvery == 0 || last)
        {
            p.validationEsr = esrOn(current, data.validation);
            // A NaN error fails this test and counts as no improvement. sinceBetter also grows
            // during the first half, so a long plateau there can end the run at the first
            // validation without a gain after the midpoint.
            if (p.validationEsr < result.validationEsr)
            {
                result.validationEsr = p.validationEsr;
                result.weights = current;
                sinceBetter = 0;
            }
            // While the rate is high the validation error wanders on a plateau that the lower
            // rates to come still get below, so only the second half of the schedule stops early.
            else if (++sinceBetter >= options.patience && progressAt(taken, seconds()) >= 0.5)
                result.stoppedEarly = true;
            p.bestEsr = result.validationEsr;
        }
        p.step = taken;
        p.seconds = seconds();
        // The mean time per step so far times the steps left: 30 s for 1000 of 8000 steps predicts
        // 210 s, which a cap of 120 s cuts to 90.
        p.secondsLeft = p.seconds / taken * (options.steps - taken);
        p.done = static_cast<double>(taken) / options.steps;
        if (cap > 0)
        {
            p.secondsLeft = std::min(p.secondsLeft, std::max(0.0, cap - p.seconds));
            p.done = std::max(p.done, std::min(1.0, p.seconds / cap));
        }
        if (report)
            report(p);
        // Leaving only after the report lets the caller see the validation that ended the run.
        if (result.stoppedEarly)
            break;
    }
    result.steps = taken;
    // Always wall time, even under a CPU cap, unlike the seconds in the progress reports.
    result.seconds = std::chrono::duration<double>(clock::now() - t0).count();
    return result;
}
} // namespace capture
