#include "noise_gate/Trigger.h"

#include "noise_gate/Gain.h"

#include <algorithm>
#include <cmath>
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
           a.samplesBelow == b.samplesBelow;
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
    reductionDB.Resize(numChannels, numFrames);
    outputs.Resize(numChannels, numFrames);

    const double alpha = std::pow(2.0, -1.0 / (params.time * sampleRate));
    const double openLimit = StepLimit(std::abs(largestDB), params.openTime, sampleRate);
    const double closeLimit = StepLimit(std::abs(largestDB), params.closeTime, sampleRate);
    const double holdSamples = params.holdTime * sampleRate;
    const double thresholdPower = std::pow(10.0, params.threshold / 10.0);
    const double thresholdPowerLow = thresholdPower * 0.999;
    const double thresholdPowerHigh = thresholdPower * 1.001;
    const double threshold = params.threshold;

    // One sample of one channel. States travel by value through the block so that they stay in
    // registers: kept in the members, they would be stored and reloaded every sample, since the
    // reductions are written through a double* that could alias them.
    const auto step = [&](ChannelState & s, double x) __attribute__((always_inline))
    {
        // A NaN from a broken input fails the first compare and lands on the floor instead of
        // sticking in the average for good. (fmax/fmin say the same but cost a call each.)
        const double p = alpha * s.power + (1.0 - alpha) * x * x;
        const double floored = p > kMinPower ? p : kMinPower;
        s.power = floored < kMaxPower ? floored : kMaxPower;

        if (s.holding)
        {
            // Held open, only the side of the threshold matters. Well clear of it the power
            // tells without a logarithm; near it (within 0.005 dB) the level decides exactly.
            const bool below = s.power < thresholdPowerLow ||
                               (s.power <= thresholdPowerHigh && tenOverLn10 * std::log(s.power) < threshold);
            // Counting whole samples against holdTime * fs is the 1/fs-per-sample count without
            // summing rounding errors. The sample that completes the hold is still held; the
            // reduction moves again from the next one.
            s.samplesBelow = below ? s.samplesBelow + 1 : 0;
            if (static_cast<double>(s.samplesBelow) >= holdSamples)
                s.holding = false;
        }
        else
        {
            const double levelDB = tenOverLn10 * std::log(s.power);
            const double target = TargetReductionDB(levelDB);
            const double change = std::clamp(0.5 * (target - s.reductionDB), -closeLimit, openLimit);
            s.reductionDB = std::max(s.reductionDB + change, largestDB);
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
    // A threshold or rate that was not a number leaves a reduction that is not one either, and it
    // would stay so for good: such a channel starts again fully closed.
    const auto settle = [&](ChannelState& s)
    {
        if (!std::isfinite(s.reductionDB) || !std::isfinite(s.power))
            s = ChannelState{kMinPower, std::isfinite(largestDB) ? largestDB : 0.0, false, 0};
    };
    // The block for channels ids[0..N), N one or two, side by side: each level follower is one
    // long chain of dependent arithmetic, and two independent chains in one loop take little
    // longer than one.
    const auto follow = [&](auto count, const std::size_t* ids)
    {
        constexpr std::size_t N = decltype(count)::value;
        ChannelState s[N];
        const double* in[N];
        double* reduction[N];
        for (std::size_t k = 0; k < N; ++k)
        {
            s[k] = channels[ids[k]];
            in[k] = inputs[ids[k]];
            reduction[k] = reductionDB.Channel(ids[k]);
        }
        for (std::size_t n = 0; n < numFrames; ++n)
            for (std::size_t k = 0; k < N; ++k)
            {
                step(s[k], in[k][n]);
                reduction[k][n] = s[k].reductionDB;
            }
        for (std::size_t k = 0; k < N; ++k)
        {
            settle(s[k]);
            channels[ids[k]] = s[k];
        }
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
        follow(std::integral_constant<std::size_t, 2>{}, both);
    else
        for (std::size_t c = 0; c < numChannels; ++c)
        {
            if (twinOfFirst(c))
            {
                channels[c] = channels[0];
                std::copy(reductionDB.Channel(0), reductionDB.Channel(0) + numFrames, reductionDB.Channel(c));
            }
            else
                follow(std::integral_constant<std::size_t, 1>{}, &c);
        }
    for (std::size_t c = 0; c < numChannels; ++c)
        std::copy(inputs[c], inputs[c] + numFrames, outputs.Channel(c));

    for (Gain* listener : listeners)
        listener->SetGainReductionDB(reductionDB.Rows());
    return outputs.Pointers();
}
} // namespace dsp::noise_gate
