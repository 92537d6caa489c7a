// Buffer ownership, sizing and allocation behaviour of the trigger and gain stage.

#include "AllocationCounter.h"
#include "noise_gate/Gain.h"
#include "noise_gate/Trigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

using dsp::noise_gate::Gain;
using dsp::noise_gate::Trigger;
using dsp::noise_gate::TriggerParams;

namespace
{
// Owns the samples and the channel pointer array that Process expects. The pointers refer to the
// inner vectors' storage, so they survive a move of the block, but a copy would still point into
// the original.
struct Block
{
    std::vector<std::vector<double>> samples;
    std::vector<double*> pointers;

    Block(std::size_t channels, std::size_t frames) : samples(channels, std::vector<double>(frames))
    {
        for (std::size_t c = 0; c < channels; ++c)
        {
            // Alternates 350 loud samples with 350 scaled by 1e-4, peaking near -10 dB and -90 dB,
            // on either side of a -70 dB threshold. Blocks of up to 350 frames hold only the loud
            // part.
            for (std::size_t n = 0; n < frames; ++n)
                samples[c][n] = 0.3 * std::sin(0.01 * double(n * (c + 1))) * (n % 700 < 350 ? 1.0 : 1e-4);
            pointers.push_back(samples[c].data());
        }
    }
};

// One gate run as the processor does it, including copying the gated samples back in place.
void gateInPlace(Trigger& trigger, Gain& gain, Block& block, double threshold)
{
    // Reads the frame count from the first channel, so a block needs at least one.
    const std::size_t channels = block.samples.size(), frames = block.samples[0].size();
    TriggerParams p;
    p.threshold = threshold;
    trigger.SetParams(p);
    trigger.SetSampleRate(48000.0);
    trigger.Process(block.pointers.data(), channels, frames);
    // The trigger has to run first: it passes its gain table to the listening gain stage, which
    // throws if the table does not have this shape. Gain must therefore already be registered as a
    // listener.
    double** out = gain.Process(block.pointers.data(), channels, frames);
    // The block now holds gated samples, so reusing it feeds them through the gate again.
    for (std::size_t c = 0; c < channels; ++c)
        std::copy(out[c], out[c] + frames, block.pointers[c]);
}
} // namespace

TEST(GateBuffers, SteadySizesAllocateNothing)
{
    struct Size
    {
        std::size_t channels, frames;
    };
    const struct
    {
        std::vector<Size> warmUp; // sizes run once each, may allocate
        Size steady;
    } cases[] = {
        {{{2, 512}}, {2, 512}},
        {{{1, 64}}, {1, 64}},
        {{{2, 512}, {2, 128}}, {2, 128}},            // shorter blocks after longer ones
        {{{1, 256}, {2, 64}, {2, 1024}}, {2, 1024}}, // more channels and longer blocks
    };

    for (const auto& k : cases)
    {
        Trigger trigger;
        Gain gain;
        trigger.AddListener(&gain);
        for (const Size& s : k.warmUp)
        {
            Block warm(s.channels, s.frames);
            gateInPlace(trigger, gain, warm, -70.0);
        }
        // The blocks are built before counting starts, so their own allocations are not charged to
        // the gate.
        std::vector<Block> blocks;
        for (int i = 0; i < 4; ++i)
            blocks.emplace_back(k.steady.channels, k.steady.frames);

        const alloc_count::Scope counter;
        // Cycles through the four blocks while the threshold climbs from -70 to -21, so changing
        // parameters between runs must not allocate either.
        for (int round = 0; round < 50; ++round)
            gateInPlace(trigger, gain, blocks[std::size_t(round) % blocks.size()], -70.0 + round);
        EXPECT_EQ(counter.count(), 0u)
            << k.steady.channels << " x " << k.steady.frames << " after " << k.warmUp.size() << " sizes";
    }
}

TEST(GateBuffers, StagesReturnTheirOwnBuffers)
{
    Block block(2, 300);
    const auto original = block.samples;
    Trigger trigger;
    Gain gain;
    trigger.AddListener(&gain);
    trigger.SetSampleRate(48000.0);
    trigger.SetParams(TriggerParams{});

    double** copies = trigger.Process(block.pointers.data(), 2, 300);
    double** gated = gain.Process(block.pointers.data(), 2, 300);
    for (std::size_t c = 0; c < 2; ++c)
    {
        EXPECT_NE(copies[c], block.pointers[c]);
        EXPECT_NE(gated[c], block.pointers[c]);
        // The trigger only measures; what it returns is an exact copy of its input.
        EXPECT_EQ(std::vector<double>(copies[c], copies[c] + 300), original[c]);
        EXPECT_EQ(block.samples[c], original[c]) << "inputs are left alone";
    }
    // Exact equality is fine here, as the table is handed over rather than recomputed.
    EXPECT_EQ(gain.GetGainReductionDB(), trigger.GetGainReductionDB()) << "listener got the table";
}

TEST(GateBuffers, GainRejectsTableOfWrongShape)
{
    // Larger than the table in both dimensions, so every shape tried below still refers to valid
    // samples.
    Block block(3, 65);
    Gain gain;
    gain.SetGainReductionDB(std::vector<std::vector<double>>(2, std::vector<double>(64, -6.0)));
    // The matching shape goes through first, which ties the exceptions below to the shape alone.
    EXPECT_NO_THROW(gain.Process(block.pointers.data(), 2, 64));

    const struct
    {
        // Each entry differs from the 2 x 64 table in one dimension by one, in both directions, so
        // a shorter block is refused just like a longer one.
        std::size_t channels, frames;
    } mismatches[] = {{1, 64}, {3, 64}, {2, 63}, {2, 65}};
    for (const auto& m : mismatches)
        EXPECT_THROW(gain.Process(block.pointers.data(), m.channels, m.frames), std::runtime_error)
            << m.channels << " x " << m.frames;

    // Without a table from a trigger or a direct call there is no gain to apply, and processing
    // throws instead of passing the audio through.
    Gain neverFed;
    EXPECT_THROW(neverFed.Process(block.pointers.data(), 1, 16), std::runtime_error);
}
