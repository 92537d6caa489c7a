#include "noise_gate/Trigger.h"

#include "noise_gate/Gain.h"
#include "noise_gate/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace dsp::noise_gate
{
namespace
{
constexpr double kMinPower = 1e-12; // -120 dB, the detector's floor
constexpr double kMaxPower = 1000.0;
constexpr double kFloorLevelDB = -120.0;
// The level in dB as 10/ln(10) times the natural log: log is much cheaper than log10 here, and
// the two agree to a few parts in 1e16 of the level.
constexpr double tenOverLn10 = 4.3429448190325182765;

// Halving towards a target only lands on it after crawling through subnormal numbers (and when that
// happens would depend on the CPU's flush-to-zero mode), so a reduction this close counts as
// arrived. 1e-9 dB is a gain error of about 2e-10, far below any sample resolution.
constexpr double kArrivedDB = 1e-9;

// Largest step per sample that covers `range` dB in `seconds`. No range means no movement (and keeps
// a zero time from giving 0/0).
double StepLimit(double range, double seconds, double sampleRate)
{
    return range == 0.0 ? 0.0 : range / (seconds * sampleRate);
}
} // namespace

void Trigger::AddListener(Gain* listener)
{
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void Trigger::SetSampleRate(double newSampleRate)
{
    sampleRate = newSampleRate;
}

bool Trigger::SameState(const ChannelState& a, const ChannelState& b)
{
    return a.power == b.power && a.reductionDB == b.reductionDB && a.holding == b.holding &&
           a.samplesBelow == b.samplesBelow && a.blockStart == b.blockStart && a.filled == b.filled &&
           a.stepping == b.stepping && std::equal(a.squares, a.squares + a.filled, b.squares);
}

double Trigger::LargestReductionDB() const
{
    return params.threshold <= kFloorLevelDB ? 0.0 : TargetReductionDB(kFloorLevelDB);
}

double** Trigger::Process(double** inputs, std::size_t numChannels, std::size_t numFrames)
{
    const double largestDB = LargestReductionDB();

    if (numChannels != channels.size())
    {
        channels.assign(numChannels, ChannelState{kMinPower, largestDB, false, 0});
    }
    levels.Resize(numChannels, numFrames);
    targets.Resize(numChannels, numFrames);
    reductionDB.Resize(numChannels, numFrames);
    outputs.Resize(numChannels, numFrames);

    const double alpha = std::pow(2.0, -1.0 / (params.time * sampleRate));
    const double openLimit = StepLimit(std::abs(largestDB), params.openTime, sampleRate);
    const double closeLimit = StepLimit(std::abs(largestDB), params.closeTime, sampleRate);
    const double holdSamples = params.holdTime * sampleRate;
    const double threshold = params.threshold;

    // The averaged power of one sample of one channel. A NaN from a broken input fails the first
    // compare and lands on the floor instead of sticking in the average for good. (fmax/fmin say
    // the same but cost a call each.)
    const auto averagePower = [&](double power, double x) __attribute__((always_inline))
    {
        const double p = alpha * power + (1.0 - alpha) * x * x;
        const double floored = p > kMinPower ? p : kMinPower;
        return floored < kMaxPower ? floored : kMaxPower;
    };
    // The averaged power as one product per eight samples: column j is what sample j's square
    // adds to the block's eight powers, column 8 what the power before it adds. The recursion then
    // waits once per block, not at every sample. Worked out from alpha the same way on every CPU.
    double columns[9][8];
    for (std::size_t j = 0; j < 9; ++j)
    {
        double p = j == 8 ? 1.0 : 0.0;
        for (std::size_t i = 0; i < 8; ++i)
        {
            p = alpha * p + (i == j ? 1.0 - alpha : 0.0);
            columns[j][i] = p;
        }
    }
    // Row i of the block under way, summed in the order PowerBlocks sums its lanes.
    const auto productRow = [&columns](const ChannelState& s, std::size_t i)
    {
        double v = s.squares[0] * columns[0][i];
        for (std::size_t j = 1; j < 8; ++j)
            v += s.squares[j] * columns[j][i];
        return v + s.blockStart * columns[8][i];
    };
    const auto inside = [](double p) { return p > kMinPower && p < kMaxPower; };
    // One channel's averaged power over the block into out. Whole blocks of the grid go through
    // PowerBlocks while they stay inside the bounds; a block that reaches them goes sample by
    // sample from the first sample that does, by the law itself. Each sample's power depends
    // only on the stream and the grid, so the result is the same however the stream is cut.
    const auto averagedPowers = [&](ChannelState& s, const double* x, double* out)
    {
        std::size_t n = 0;
        while (n < numFrames)
        {
            if (s.filled == 0)
            {
                if (inside(s.power))
                {
                    const std::size_t whole = (numFrames - n) / 8;
                    n += 8 * vector_math::PowerBlocks(columns, s.power, x + n, out + n, whole, kMinPower,
                                                      kMaxPower);
                    if (n == numFrames)
                        break;
                }
                s.blockStart = s.power;
                s.stepping = !inside(s.power);
            }
            const std::size_t i = s.filled;
            s.squares[i] = x[n] * x[n];
            if (!s.stepping)
            {
                const double v = productRow(s, i);
                s.stepping = !inside(v);
                if (!s.stepping)
                    s.power = v;
            }
            if (s.stepping)
                s.power = averagePower(s.power, x[n]);
            out[n++] = s.power;
            if (++s.filled == 8)
            {
                s.filled = 0;
                std::fill(std::begin(s.squares), std::end(s.squares), 0.0);
            }
        }
    };
    // The gate position after one sample at the given level.
    const auto follow = [&](ChannelState & s, double levelDB) __attribute__((always_inline))
    {
        if (s.holding)
        {
            // Counting whole samples against holdTime * fs is the 1/fs-per-sample count without
            // summing rounding errors. The sample that completes the hold is still held; the
            // reduction moves again from the next one.
            s.samplesBelow = levelDB < threshold ? s.samplesBelow + 1 : 0;
            if (static_cast<double>(s.samplesBelow) >= holdSamples)
                s.holding = false;
        }
        else
        {
            // Half way to the target, at most openLimit up and closeLimit down, never past the
            // largest reduction; within kArrivedDB of the target it has arrived. Written so that
            // the chain from one sample's reduction to the next is short: the bounds and the
            // target's own terms are worked out beside it.
            const double target = TargetReductionDB(levelDB);
            const double r = s.reductionDB;
            const double lower = std::max(r - closeLimit, largestDB);
            s.reductionDB = std::max(std::min(0.5 * r + 0.5 * target, r + openLimit), lower);
            // A branch, not a select: it is hardly ever taken, so the next sample need not wait.
            if (std::abs(target - s.reductionDB) <= kArrivedDB)
                s.reductionDB = target;
            // Reaching 0 starts the hold; the count starts with the following sample.
            if (s.reductionDB == 0.0)
            {
                s.holding = true;
                s.samplesBelow = 0;
            }
        }
    };
    // Only the step itself of the same law, for a channel that neither arrives at its target nor
    // reaches 0 anywhere in the block: the gate at work between notes, where the target wanders
    // with the hiss. Whether that held is checked afterwards (`stepsOnly`).
    const auto step = [&](double r, double target) __attribute__((always_inline))
    {
        const double lower = std::max(r - closeLimit, largestDB);
        return std::max(std::min(0.5 * r + 0.5 * target, r + openLimit), lower);
    };
    const auto stepsOnly = [numFrames](const double* target, const double* reduction)
    {
        // Stops counted in a double, which is what the compiler runs on whole vectors (the count
        // is exact far beyond any block length).
        double stops = 0.0;
        for (std::size_t n = 0; n < numFrames; ++n)
            stops += (std::abs(target[n] - reduction[n]) <= kArrivedDB ? 1.0 : 0.0) +
                     (reduction[n] == 0.0 ? 1.0 : 0.0);
        return stops == 0.0;
    };
    // A threshold or rate that was not a number leaves a reduction that is not one either, and it
    // would stay so for good: such a channel starts again fully closed.
    const auto settle = [&](ChannelState& s)
    {
        if (!std::isfinite(s.reductionDB) || !std::isfinite(s.power))
            s = ChannelState{kMinPower, std::isfinite(largestDB) ? largestDB : 0.0, false, 0};
    };
    // The block for channels ids[0..N), N one or two, in three passes over each channel's rows:
    // the averaged power, its level in dB with the target it sets, and the reduction that follows.
    // The first and last are recursions, one long chain of dependent arithmetic per channel, and
    // two independent chains in one loop take little longer than one; the log between them, the
    // costly part, then runs on whole blocks. States travel by value so that they stay in
    // registers: kept in the members, they would be stored and reloaded every sample, since the
    // rows are written through a double* that could alias them.
    const auto run = [&](auto count, const std::size_t* ids)
    {
        constexpr std::size_t N = decltype(count)::value;
        const double* in[N];
        double* level[N];
        double* target[N];
        double* row[N];
        for (std::size_t k = 0; k < N; ++k)
        {
            in[k] = inputs[ids[k]];
            level[k] = levels.Channel(ids[k]);
            target[k] = targets.Channel(ids[k]);
            row[k] = reductionDB.Channel(ids[k]);
        }
        // Each frame of the block, with every channel's state in a local of its own.
        const auto everyFrame = [&](auto&& sample) __attribute__((always_inline))
        {
            ChannelState a = channels[ids[0]];
            if constexpr (N == 1)
                for (std::size_t n = 0; n < numFrames; ++n)
                    sample(a, 0, n);
            else
            {
                ChannelState b = channels[ids[1]];
                for (std::size_t n = 0; n < numFrames; ++n)
                {
                    sample(a, 0, n);
                    sample(b, 1, n);
                }
                channels[ids[1]] = b;
            }
            channels[ids[0]] = a;
        };
        for (std::size_t k = 0; k < N; ++k)
        {
            averagedPowers(channels[ids[k]], in[k], level[k]);
            vector_math::Log(level[k], level[k], numFrames);
        }

        ChannelState start[N];
        for (std::size_t k = 0; k < N; ++k)
            start[k] = channels[ids[k]];
        bool plain = std::none_of(start, start + N, [](const ChannelState& s) { return s.holding; });
        if (plain)
        {
            // Steps only, the cheap chain, with the targets worked out ahead on whole vectors; kept
            // where no sample arrived at its target or at 0.
            for (std::size_t k = 0; k < N; ++k)
                for (std::size_t n = 0; n < numFrames; ++n)
                    target[k][n] = TargetReductionDB(tenOverLn10 * level[k][n]);
            double r[N];
            for (std::size_t k = 0; k < N; ++k)
                r[k] = start[k].reductionDB;
            for (std::size_t n = 0; n < numFrames; ++n)
                for (std::size_t k = 0; k < N; ++k)
                    row[k][n] = r[k] = step(r[k], target[k][n]);
            for (std::size_t k = 0; k < N; ++k)
            {
                plain = plain && stepsOnly(target[k], row[k]);
                channels[ids[k]].reductionDB = r[k];
            }
        }
        if (!plain)
        {
            for (std::size_t k = 0; k < N; ++k)
                channels[ids[k]] = start[k];
            everyFrame([&](ChannelState & s, std::size_t k, std::size_t n) __attribute__((always_inline)) {
                follow(s, tenOverLn10 * level[k][n]);
                row[k][n] = s.reductionDB;
            });
        }
        for (std::size_t k = 0; k < N; ++k)
            settle(channels[ids[k]]);
    };

    // A channel fed the same samples as the first, from the same state as the first had before
    // this block, follows it exactly (a guitar on a stereo track): it takes the first's result.
    const ChannelState first = channels.empty() ? ChannelState{} : channels[0];
    const auto twinOfFirst = [&](std::size_t c) {
        return c > 0 && SameState(channels[c], first) &&
               std::equal(inputs[c], inputs[c] + numFrames, inputs[0]);
    };
    const std::size_t both[2] = {0, 1};
    if (numChannels == 2 && !twinOfFirst(1))
        run(std::integral_constant<std::size_t, 2>{}, both);
    else
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            if (twinOfFirst(c))
            {
                channels[c] = channels[0];
                std::copy(reductionDB.Channel(0), reductionDB.Channel(0) + numFrames, reductionDB.Channel(c));
            }
            else
                run(std::integral_constant<std::size_t, 1>{}, &c);
        }
    for (std::size_t c = 0; c < numChannels; ++c)
        std::copy(inputs[c], inputs[c] + numFrames, outputs.Channel(c));

    for (Gain* listener : listeners)
        listener->SetGainReductionDB(reductionDB.Rows());
    return outputs.Pointers();
}
} // namespace dsp::noise_gate
