#include "noise_gate/Trigger.h"

#include "noise_gate/Gain.h"
#include "noise_gate/VectorMath.h"

#include "GridRecursion.h"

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
           a.samplesBelow == b.samplesBelow && a.powerGrid == b.powerGrid &&
           a.reductionGrid == b.reductionGrid;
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
        channels.assign(numChannels, ChannelState{kMinPower, largestDB, false, 0, {}, {}});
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
    // The averaged power and the reduction between notes are linear recursions: they run as one
    // product per eight samples on the stream's grid (GridRecursion.h), by the law where it is
    // not linear.
    detail::Columns powerColumns, reductionColumns;
    detail::firstOrderColumns(alpha, 1.0 - alpha, powerColumns);
    detail::firstOrderColumns(0.5, 0.5, reductionColumns);
    const vector_math::Bounds powerBounds{kMinPower, kMaxPower};
    const auto inside = [&powerBounds](double p) { return powerBounds(p, p, 0.0); };
    // One sample of a hold: true while it goes on. Counting whole samples against holdTime * fs is
    // the 1/fs-per-sample count without summing rounding errors. The sample that completes the
    // hold is still held; the reduction moves again from the next one.
    const auto holdsOn = [&](std::size_t & samplesBelow, double levelDB) __attribute__((always_inline))
    {
        samplesBelow = levelDB < threshold ? samplesBelow + 1 : 0;
        return static_cast<double>(samplesBelow) < holdSamples;
    };
    // The gate position after one sample at the given level.
    const auto follow = [&](ChannelState & s, double levelDB) __attribute__((always_inline))
    {
        if (s.holding)
            s.holding = holdsOn(s.samplesBelow, levelDB);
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
    // Where the reduction's step is the linear half-way one: no step limit stops it, and it neither
    // arrives at its target nor reaches 0 (the gate at work between notes, where the target wanders
    // with the hiss).
    const vector_math::HalfWay halfWayStands{closeLimit, openLimit, largestDB, kArrivedDB};
    // A threshold or rate that was not a number leaves a reduction that is not one either, and it
    // would stay so for good: such a channel starts again fully closed.
    const auto settle = [&](ChannelState& s)
    {
        if (!std::isfinite(s.reductionDB) || !std::isfinite(s.power))
            s = ChannelState{kMinPower, std::isfinite(largestDB) ? largestDB : 0.0, false, 0, {}, {}};
    };
    // One channel's block in three passes: the averaged power, its level in dB, and the reduction
    // that follows. The log between the two recursions, the costly part, runs on whole blocks.
    // The state travels by value so that it stays in registers: kept in the member, it would be
    // stored and reloaded every sample, since the rows are written through a double* that could
    // alias it.
    const auto run = [&](std::size_t c)
    {
        const double* in = inputs[c];
        double* level = levels.Channel(c);
        double* scratch = targets.Channel(c);
        double* row = reductionDB.Channel(c);
        ChannelState s = channels[c];

        for (std::size_t n = 0; n < numFrames; ++n)
            scratch[n] = in[n] * in[n];
        detail::runOnGrid(s.powerGrid, s.power, powerColumns, scratch, level, numFrames, inside, powerBounds,
                          [&](std::size_t k, double p) { return averagePower(p, in[k]); });
        vector_math::Log(level, level, numFrames);

        for (std::size_t n = 0; n < numFrames;)
        {
            if (s.holding)
            {
                // Held open (at no reduction): the law only counts, in locals, until the hold ends.
                // On the grid, every block this touches goes by the law to its end.
                const std::size_t from = n;
                const double held = s.reductionDB;
                std::size_t below = s.samplesBelow;
                bool holding = true;
                while (n < numFrames && holding)
                {
                    holding = holdsOn(below, tenOverLn10 * level[n]);
                    row[n++] = held;
                }
                s.samplesBelow = below;
                s.holding = holding;
                detail::stepThrough(s.reductionGrid, n - from);
                continue;
            }
            for (std::size_t k = n; k < numFrames; ++k)
                scratch[k] = TargetReductionDB(tenOverLn10 * level[k]);
            detail::runOnGrid(
                s.reductionGrid, s.reductionDB, reductionColumns, scratch + n, row + n, numFrames - n,
                [&s](double) { return !s.holding; }, halfWayStands,
                [&](std::size_t k, double r)
                {
                    s.reductionDB = r;
                    follow(s, tenOverLn10 * level[n + k]);
                    return s.reductionDB;
                });
            break;
        }
        channels[c] = s;
        settle(channels[c]);
    };

    // A channel fed the same samples as the first, from the same state as the first had before
    // this block, follows it exactly (a guitar on a stereo track): it takes the first's result.
    const ChannelState first = channels.empty() ? ChannelState{} : channels[0];
    const auto twinOfFirst = [&](std::size_t c) {
        return c > 0 && SameState(channels[c], first) &&
               std::equal(inputs[c], inputs[c] + numFrames, inputs[0]);
    };
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        if (twinOfFirst(c))
        {
            channels[c] = channels[0];
            std::copy(reductionDB.Channel(0), reductionDB.Channel(0) + numFrames, reductionDB.Channel(c));
        }
        else
            run(c);
    }
    for (std::size_t c = 0; c < numChannels; ++c)
        std::copy(inputs[c], inputs[c] + numFrames, outputs.Channel(c));

    for (Gain* listener : listeners)
        listener->SetGainReductionDB(reductionDB.Rows());
    return outputs.Pointers();
}
} // namespace dsp::noise_gate
