#include "noise_gate/Trigger.h"

#include "noise_gate/Gain.h"
#include "noise_gate/VectorMath.h"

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

#define TRIGGER_RUN RunPlain
#define TRIGGER_HALF_WAY(r, t) (0.5 * (r) + 0.5 * (t))
#include "TriggerRun.inc"
#undef TRIGGER_RUN
#undef TRIGGER_HALF_WAY

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The same block with the reduction's half-way step as one fused multiply-add. Halving is exact,
// so 0.5 r + 0.5 t rounded once is what the plain sum gives: the same bits, with one operation
// fewer in the chain that every sample waits on while the gate closes between notes.
#pragma GCC push_options
#pragma GCC target("fma")
#define TRIGGER_RUN RunFused
#define TRIGGER_HALF_WAY(r, t) __builtin_fma(0.5, (r), 0.5 * (t))
#include "TriggerRun.inc"
#undef TRIGGER_RUN
#undef TRIGGER_HALF_WAY
#pragma GCC pop_options

namespace
{
// Decided when the library loads, so the audio thread never waits on a first-use guard.
const bool cpuHasFma = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
}();
} // namespace

double** Trigger::Process(double** inputs, std::size_t numChannels, std::size_t numFrames)
{
    return cpuHasFma ? RunFused(inputs, numChannels, numFrames) : RunPlain(inputs, numChannels, numFrames);
}
#else
double** Trigger::Process(double** inputs, std::size_t numChannels, std::size_t numFrames)
{
    return RunPlain(inputs, numChannels, numFrames);
}
#endif
} // namespace dsp::noise_gate
