// The gate's level detector, reduction law, step limits and hold, checked against a plain per-sample
// transcription of the law and against the timings the settings promise.

#include "noise_gate/Gain.h"
#include "noise_gate/Trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

using dsp::noise_gate::Gain;
using dsp::noise_gate::Trigger;
using dsp::noise_gate::TriggerParams;

namespace
{
using Signal = std::vector<std::vector<double>>; // [channel][frame]

double largestReduction(const TriggerParams& p)
{
    return p.threshold <= -120.0 ? 0.0 : -p.ratio * (-120.0 - p.threshold) * (-120.0 - p.threshold);
}

// The gate law written out sample by sample with plain loops, kept apart from the library code.
// Readings shared with the library: a reduction within 1e-9 dB of its target has arrived; reaching
// 0 starts the hold, counting from the next sample; the hold ends on the sample where the count of
// consecutive below-threshold samples reaches holdTime * fs, and the reduction moves from the next.
class ReferenceGate
{
  public:
    // Runs one block; returns the reduction table and writes the gated samples to `out`.
    Signal run(const Signal& in, std::size_t start, std::size_t frames, double fs, const TriggerParams& p,
               Signal& out)
    {
        const double maxGR = largestReduction(p);
        if (power.size() != in.size())
        {
            power.assign(in.size(), 1e-12);
            gr.assign(in.size(), maxGR);
            holding.assign(in.size(), false);
            belowCount.assign(in.size(), 0);
        }
        const double a = std::pow(2.0, -1.0 / (p.time * fs));
        const double up = maxGR == 0.0 ? 0.0 : -maxGR / (p.openTime * fs);
        const double down = maxGR == 0.0 ? 0.0 : -maxGR / (p.closeTime * fs);

        Signal table(in.size(), std::vector<double>(frames));
        for (std::size_t c = 0; c < in.size(); ++c)
        {
            for (std::size_t n = 0; n < frames; ++n)
            {
                const double x = in[c][start + n];
                double pw = a * power[c] + (1.0 - a) * x * x;
                if (pw < 1e-12)
                    pw = 1e-12;
                if (pw > 1000.0)
                    pw = 1000.0;
                power[c] = pw;
                const double level = 10.0 * std::log10(pw);

                if (holding[c])
                {
                    if (level < p.threshold)
                        belowCount[c] += 1;
                    else
                        belowCount[c] = 0;
                    if (double(belowCount[c]) >= p.holdTime * fs)
                        holding[c] = false;
                }
                else
                {
                    double target = 0.0;
                    if (level < p.threshold)
                        target = -p.ratio * (level - p.threshold) * (level - p.threshold);
                    double move = (target - gr[c]) / 2.0;
                    if (move > up)
                        move = up;
                    if (move < -down)
                        move = -down;
                    gr[c] += move;
                    if (gr[c] < maxGR)
                        gr[c] = maxGR;
                    if (std::fabs(gr[c] - target) <= 1e-9)
                        gr[c] = target;
                    if (gr[c] == 0.0)
                    {
                        holding[c] = true;
                        belowCount[c] = 0;
                    }
                }
                table[c][n] = gr[c];
                out[c][start + n] = x * std::pow(10.0, gr[c] / 10.0);
            }
        }
        return table;
    }

  private:
    std::vector<double> power, gr;
    std::vector<bool> holding;
    std::vector<long> belowCount;
};

// Runs the trigger and gain stage the way the processor does: settings before every run, trigger,
// then gain on the same pointers. Collects the whole table and output.
struct GateRun
{
    Trigger trigger;
    Gain gain;
    GateRun() { trigger.AddListener(&gain); }

    void block(Signal& in, std::size_t start, std::size_t frames, double fs, const TriggerParams& p,
               Signal& table, Signal& out)
    {
        std::vector<double*> ptrs;
        for (auto& ch : in)
            ptrs.push_back(ch.data() + start);
        trigger.SetParams(p);
        trigger.SetSampleRate(fs);
        trigger.Process(ptrs.data(), in.size(), frames);
        double** gated = gain.Process(ptrs.data(), in.size(), frames);
        for (std::size_t c = 0; c < in.size(); ++c)
            for (std::size_t n = 0; n < frames; ++n)
            {
                table[c][start + n] = trigger.GetGainReductionDB()[c][n];
                out[c][start + n] = gated[c][n];
            }
    }

    // Whole signal in blocks of a fixed size; returns the reduction table.
    Signal all(Signal in, std::size_t blockSize, double fs, const TriggerParams& p)
    {
        Signal table = in, out = in;
        for (std::size_t start = 0; start < in[0].size(); start += blockSize)
            block(in, start, std::min(blockSize, in[0].size() - start), fs, p, table, out);
        return table;
    }
};

Signal constant(std::size_t channels, std::size_t frames, double value)
{
    return Signal(channels, std::vector<double>(frames, value));
}

// Decaying plucks over faint hiss, different per channel: the sort of signal a gate sees.
Signal plucks(std::size_t channels, double fs, double seconds, double floorAmplitude, unsigned rngStart)
{
    std::mt19937 rng(rngStart);
    std::normal_distribution<double> noise(0.0, floorAmplitude);
    const auto frames = static_cast<std::size_t>(seconds * fs);
    Signal s(channels, std::vector<double>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t n = 0; n < frames; ++n)
        {
            const double t = double(n) / fs;
            // A pluck every half second, cut after 150 ms so the hiss alone follows.
            const double sinceOnset = std::fmod(t + 0.07 * double(c), 0.5);
            const double envelope = sinceOnset < 0.15 ? 0.6 * std::exp(-sinceOnset / 0.02) : 0.0;
            const double pluck = envelope * std::sin(2.0 * M_PI * 110.0 * double(c + 1) * t);
            s[c][n] = pluck + noise(rng);
        }
    return s;
}
} // namespace

TEST(GateLaw, SilenceAfterSignalClosesToLargestReduction)
{
    const struct
    {
        double threshold, expected;
    } cases[] = {{-70, -250}, {-100, -40}, {-40, -640}, {0, -1440}, {-120, 0}, {-130, 0}};

    for (const auto& k : cases)
    {
        SCOPED_TRACE("threshold " + std::to_string(k.threshold));
        TriggerParams p;
        p.threshold = k.threshold;
        const double fs = 48000;
        Signal in = constant(2, 24000, 2.0); // +6 dB: above every threshold, opens the gate
        in[0].resize(24000 + 96000, 0.0);    // then two seconds of digital silence
        in[1].resize(24000 + 96000, 0.0);
        GateRun gate;
        const Signal table = gate.all(in, 512, fs, p);
        for (const auto& row : table)
        {
            EXPECT_EQ(row[23999], 0.0);
            EXPECT_NEAR(row.back(), k.expected, 1e-9);
        }
    }
}

TEST(GateLaw, BurstOpensHoldsAndClosesAtTheSetSpeeds)
{
    const struct
    {
        double fs, threshold, openTime, holdTime, closeTime;
    } cases[] = {
        {48000, -70, 0.005, 0.01, 0.05},
        {44100, -40, 0.005, 0.01, 0.05},
        {96000, -90, 0.002, 0.02, 0.1},
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE("fs " + std::to_string(k.fs) + " threshold " + std::to_string(k.threshold));
        // A time constant this short makes the level follow the signal within one sample, so the
        // opening, hold and closing can be timed from the signal's edges.
        const TriggerParams p{1e-7, k.threshold, 0.1, k.openTime, k.holdTime, k.closeTime};
        const double maxGR = largestReduction(p);
        const double openLimit = -maxGR / (k.openTime * k.fs);
        const double closeLimit = -maxGR / (k.closeTime * k.fs);
        const auto openSamples = static_cast<std::size_t>(std::lround(k.openTime * k.fs));
        const auto holdSamples = static_cast<std::size_t>(std::lround(k.holdTime * k.fs));
        const auto closeSamples = static_cast<std::size_t>(std::lround(k.closeTime * k.fs));

        const std::size_t burstStart = 100, burstEnd = burstStart + openSamples + 300;
        Signal in = constant(1, burstEnd + holdSamples + closeSamples + 500, 0.0);
        for (std::size_t n = burstStart; n < burstEnd; ++n)
            in[0][n] = 0.5;
        GateRun gate;
        const std::vector<double> gr = gate.all(in, 64, k.fs, p)[0];

        for (std::size_t n = 0; n < burstStart; ++n)
            ASSERT_EQ(gr[n], maxGR) << "closed before the burst, sample " << n;

        // Opening: never faster than the open limit, at the limit for most of the way, fully open
        // once the halving tail (about 32 samples to come within 1e-9 dB) has run out.
        EXPECT_NEAR(gr[burstStart] - maxGR, openLimit, 1e-9);
        std::size_t openedAt = burstStart;
        while (gr[openedAt] != 0.0)
        {
            const double step = gr[openedAt] - (openedAt == burstStart ? maxGR : gr[openedAt - 1]);
            ASSERT_GT(step, 0.0) << openedAt;
            ASSERT_LE(step, openLimit * (1 + 1e-12)) << openedAt;
            ASSERT_LT(++openedAt, burstEnd);
        }
        EXPECT_GE(openedAt - burstStart, openSamples - 2);
        EXPECT_LE(openedAt - burstStart, openSamples + 40);
        EXPECT_GT(gr[burstStart + openSamples], -2 * openLimit);

        // Held fully open for the rest of the burst and exactly the hold time after it.
        const std::size_t holdEnd = burstEnd + holdSamples;
        for (std::size_t n = openedAt; n < holdEnd; ++n)
            ASSERT_EQ(gr[n], 0.0) << "held open, sample " << n;

        // Closing: at the close limit from the first sample after the hold, down to the largest
        // reduction after about the close time, then resting there.
        EXPECT_NEAR(gr[holdEnd], -closeLimit, 1e-9);
        std::size_t closedAt = holdEnd;
        while (gr[closedAt] != maxGR)
        {
            const double step = gr[closedAt] - gr[closedAt - 1];
            ASSERT_LT(step, 0.0) << closedAt;
            ASSERT_GE(step, -closeLimit * (1 + 1e-12)) << closedAt;
            ASSERT_LT(++closedAt, gr.size());
        }
        EXPECT_GE(closedAt - holdEnd, closeSamples - 2);
        EXPECT_LE(closedAt - holdEnd, closeSamples + 40);
        for (std::size_t n = closedAt; n < gr.size(); ++n)
            ASSERT_EQ(gr[n], maxGR) << n;
    }
}

TEST(GateLaw, ChannelCountChangeRestartsFullyClosed)
{
    const double fs = 48000;
    const TriggerParams p; // product settings, threshold -70
    const double maxGR = largestReduction(p);
    const double firstOpeningStep = -maxGR / (p.openTime * fs);

    Trigger trigger;
    trigger.SetSampleRate(fs);
    trigger.SetParams(p);
    auto run = [&](std::size_t channels, std::size_t frames)
    {
        Signal in = constant(channels, frames, 0.5);
        std::vector<double*> ptrs;
        for (auto& ch : in)
            ptrs.push_back(ch.data());
        trigger.Process(ptrs.data(), channels, frames);
        return trigger.GetGainReductionDB();
    };

    const Signal opened = run(2, 4800);
    ASSERT_EQ(opened[1].back(), 0.0);
    EXPECT_EQ(run(2, 64)[0][0], 0.0) << "same channel count continues where it was";

    // Fewer channels, then more again: each change starts every channel at the largest reduction
    // with its level at the floor, exactly like a trigger that never ran.
    for (std::size_t channels : {1u, 2u})
    {
        const Signal restarted = run(channels, 512);
        Trigger fresh;
        fresh.SetSampleRate(fs);
        fresh.SetParams(p);
        Signal in = constant(channels, 512, 0.5);
        std::vector<double*> ptrs;
        for (auto& ch : in)
            ptrs.push_back(ch.data());
        fresh.Process(ptrs.data(), channels, 512);

        ASSERT_EQ(restarted.size(), channels);
        EXPECT_NEAR(restarted[0][0], maxGR + firstOpeningStep, 1e-9);
        EXPECT_EQ(restarted, fresh.GetGainReductionDB());
    }
}

TEST(GateLaw, BrokenSamplesDoNotStickInTheDetector)
{
    // A NaN or infinite sample must not poison the averaged power: the gate still closes afterwards.
    const TriggerParams p;
    Signal in = constant(1, 48000, 0.0);
    in[0][10] = std::numeric_limits<double>::quiet_NaN();
    in[0][20] = std::numeric_limits<double>::infinity();
    GateRun gate;
    const std::vector<double> gr = gate.all(in, 256, 48000, p)[0];
    for (double v : gr)
        ASSERT_FALSE(std::isnan(v));
    EXPECT_EQ(gr.back(), largestReduction(p));
}

TEST(GateLaw, SampleExactlyAtThresholdRestartsTheHold)
{
    // With an instant detector, full-scale samples give a level of exactly 0 dB and half-scale ones
    // about -6 dB. At a 0 dB threshold one full-scale sample in the middle of the hold counts as "at
    // or above" and restarts it, so the hold runs a full hold time from the sample after it.
    const TriggerParams p{1e-7, 0.0, 0.1, 0.005, 0.01, 0.05};
    const std::size_t holdSamples = 480, touch = 900;
    Signal in = constant(1, 2400, 0.5);
    std::fill(in[0].begin(), in[0].begin() + 600, 1.0); // opens the gate
    in[0][touch] = 1.0;
    GateRun gate;
    const std::vector<double> gr = gate.all(in, 512, 48000, p)[0];
    for (std::size_t n = 600; n <= touch + holdSamples; ++n)
        ASSERT_EQ(gr[n], 0.0) << n;
    EXPECT_LT(gr[touch + holdSamples + 1], 0.0);
}

TEST(GateLaw, WholeOutputMatchesPerSampleTranscription)
{
    const struct
    {
        const char* name;
        double fs, threshold;
        double noiseFloor; // amplitude of the hiss between plucks
        double inputGain;  // scales the whole signal; large values drive the detector into its ceiling
        std::size_t channels;
        std::vector<std::size_t> blocks; // block lengths, used in turn
        double thresholdJump;            // threshold steps up and down by this every three blocks
        double twinSeconds = 0;          // the second channel repeats the first for this long
    } cases[] = {
        {"default stereo", 48000, -70, 1e-4, 1, 2, {512}, 0},
        {"mono odd blocks", 44100, -70, 1e-4, 1, 1, {1, 7, 333, 64, 4096}, 0},
        {"high rate", 96000, -40, 1e-3, 1, 2, {128}, 0},
        {"threshold at 0 dB", 48000, 0, 1e-4, 1, 2, {256}, 0},
        {"threshold at -100 dB", 48000, -100, 1e-6, 1, 2, {480}, 0},
        {"threshold jumps", 48000, -60, 1e-4, 1, 2, {300, 1000}, 35},
        {"hot input", 48000, -70, 1e-7, 200, 2, {512}, 0},
        // A guitar on a stereo track: the same samples left and right, then apart mid-block.
        {"twins, then apart", 44100, -70, 1e-4, 1, 2, {512, 100}, 0, 0.8},
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        Signal in = plucks(k.channels, k.fs, 1.5, k.noiseFloor, 7u);
        for (auto& ch : in)
            for (double& x : ch)
                x *= k.inputGain;
        const auto twinFrames = static_cast<std::size_t>(k.twinSeconds * k.fs);
        if (twinFrames > 0)
            std::copy_n(in[0].begin(), twinFrames, in[1].begin());
        const std::size_t total = in[0].size();
        Signal table = in, out = in, refOut = in;
        GateRun gate;
        ReferenceGate reference;
        Signal refTable(k.channels, std::vector<double>(total));

        std::size_t start = 0;
        for (std::size_t b = 0; start < total; ++b)
        {
            const std::size_t frames = std::min(k.blocks[b % k.blocks.size()], total - start);
            TriggerParams p;
            p.threshold = k.threshold + ((b / 3) % 2 == 0 ? k.thresholdJump : -k.thresholdJump);
            const Signal refBlock = reference.run(in, start, frames, k.fs, p, refOut);
            gate.block(in, start, frames, k.fs, p, table, out);
            for (std::size_t c = 0; c < k.channels; ++c)
                std::copy(refBlock[c].begin(), refBlock[c].end(), refTable[c].begin() + long(start));
            start += frames;
        }

        std::size_t moving = 0, held = 0;
        for (std::size_t c = 0; c < k.channels; ++c)
            for (std::size_t n = 0; n < total; ++n)
            {
                ASSERT_NEAR(table[c][n], refTable[c][n], 1e-9) << "channel " << c << " sample " << n;
                ASSERT_NEAR(out[c][n], refOut[c][n], 1e-12 * std::fabs(refOut[c][n]))
                    << "channel " << c << " sample " << n;
                moving += table[c][n] < 0.0;
                held += table[c][n] == 0.0;
            }
        // The signal must exercise both the reduced and the fully open regime to mean anything,
        // except at 0 dB where nothing in it reaches the threshold.
        EXPECT_GT(moving, total / 10);
        if (k.threshold < 0)
            EXPECT_GT(held, total / 20);
    }
}

TEST(GateLaw, GainIsTenToTheReductionOverTenOverItsWholeRange)
{
    // Rows of reductions as a moving gate gives them, from fully open to far past any largest
    // reduction (the shallowest threshold with a steep ratio), odd lengths included; and a row
    // that stays open, which must pass its samples untouched.
    const std::size_t lengths[] = {1, 2, 7, 512, 1001};
    for (const std::size_t frames : lengths)
        for (const double deepest : {-0.5, -60.0, -1440.0, -2999.0, -5000.0})
        {
            SCOPED_TRACE(std::to_string(frames) + " frames down to " + std::to_string(deepest) + " dB");
            Signal table(2, std::vector<double>(frames));
            Signal in(2, std::vector<double>(frames));
            for (std::size_t n = 0; n < frames; ++n)
            {
                const double along = frames > 1 ? double(n) / double(frames - 1) : 1.0;
                table[0][n] = deepest * along * along;
                table[1][n] = 0.0;
                in[0][n] = in[1][n] = 0.3 * std::sin(0.01 * double(n + 1)) + 0.5;
            }
            Gain gain;
            gain.SetGainReductionDB(table);
            std::vector<double*> ptrs = {in[0].data(), in[1].data()};
            double** out = gain.Process(ptrs.data(), 2, frames);
            for (std::size_t n = 0; n < frames; ++n)
            {
                const double expected = in[0][n] * std::pow(10.0, table[0][n] / 10.0);
                // Gains below the normal numbers (about -3080 dB) give silence, not subnormal samples.
                ASSERT_NEAR(out[0][n], expected, 1e-12 * expected + 1e-300) << "sample " << n;
                ASSERT_EQ(out[1][n], in[1][n]) << "sample " << n;
            }
        }
}

TEST(GateLaw, TheResultDoesNotDependOnHowTheStreamIsCut)
{
    // The detector works eight samples at a time on a grid of the stream, and goes sample by
    // sample where its power reaches the floor (digital silence after a note) or the ceiling (a
    // hot burst): however the same stream is cut into blocks, every reduction is the same bits.
    constexpr double fs = 44100;
    Signal in = plucks(2, fs, 2.0, 1e-5, 11u);
    for (std::size_t n = 30000; n < 70000; ++n)
        in[0][n] = in[1][n] = 0.0; // silence: the power decays onto its floor and stays there
    for (std::size_t n = 75000; n < 75300; ++n)
        in[1][n] = 60.0; // far over full scale: the power reaches its ceiling
    std::copy_n(in[0].begin() + 80000, 3000, in[1].begin() + 80000); // twins for a while
    const TriggerParams p;
    const struct
    {
        std::vector<std::size_t> blocks;
    } cuts[] = {{{512}}, {{1, 7, 8, 13, 333, 4096}}, {{64, 3}}};
    Signal first;
    for (const auto& cut : cuts)
    {
        GateRun gate;
        Signal table = in, out = in;
        for (std::size_t start = 0, b = 0; start < in[0].size(); ++b)
        {
            const std::size_t frames = std::min(cut.blocks[b % cut.blocks.size()], in[0].size() - start);
            gate.block(in, start, frames, fs, p, table, out);
            start += frames;
        }
        if (first.empty())
            first = table;
        else
            EXPECT_EQ(table, first);
    }
    // The stretch of silence did close the gate, so the floor was reached.
    EXPECT_EQ(first[0][69999], largestReduction(p));
}
