#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestHelpers.h"

using namespace testing_support;

namespace
{
juce::AudioBuffer<float> impulse(int channels, int samples)
{
    juce::AudioBuffer<float> b(channels, samples);
    b.clear();
    for (int c = 0; c < channels; ++c)
        b.setSample(c, 0, 1.0f);
    return b;
}
} // namespace

TEST(Pipeline, ReportedLatencyIsTwicePedalLatency)
{
    const struct
    {
        double rate;
        int latency;
    } table[] = {{22050, 22}, {44100, 38}, {48000, 0}, {88200, 78}, {96000, 84}, {192000, 164}};
    CobblewortAudioProcessor p;
    for (const auto& row : table)
    {
        p.prepareToPlay(row.rate, 512);
        ASSERT_TRUE(p.waitForPendingModelLoads(20000));
        EXPECT_EQ(p.getLatencySamples(), row.latency) << row.rate;
        // Each pedal's model delays by half of it, the rest of the chain by nothing.
        for (const auto* models : {&internals(p).pedalModels[0], &internals(p).pedalModels[1]})
        {
            ASSERT_NE((*models)[0], nullptr) << row.rate;
            EXPECT_EQ((*models)[0]->getLatency() * 2, row.latency) << row.rate;
        }
    }
}

TEST(Pipeline, BypassedPedalsDelayTheInputByTheReportedLatency)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        CobblewortAudioProcessor p;
        makePlain(p);
        p.prepareToPlay(rate, 256);
        auto signal = impulse(2, 1024);
        processInBlocks(p, signal, 256);
        for (int c = 0; c < 2; ++c)
        {
            const int at = peakIndex(signal.getReadPointer(c), signal.getNumSamples());
            EXPECT_EQ(at, p.getLatencySamples()) << rate;
            EXPECT_NEAR(signal.getSample(c, at), 1.0f, 0.01f);
        }
    }
}

TEST(Pipeline, BlocksBeforeTheFirstPrepareAreNotDelayed)
{
    CobblewortAudioProcessor p;
    makePlain(p);
    auto signal = impulse(2, 512);
    processInBlocks(p, signal, 512);
    EXPECT_EQ(peakIndex(signal.getReadPointer(0), 512), 0);
    EXPECT_NEAR(signal.getSample(0, 0), 1.0f, 0.01f);
}

TEST(Pipeline, EitherPedalsMixAndBypassAtEitherRate)
{
    // Either pedal alone, at the model's rate (no island: the wet path is exact) and at 44.1 kHz
    // (through the island, the dry line delayed to match): a gain model of 3 at mix m scales the
    // plain output by 3m + (1 - m), and both channels run it. Every stage around the pedal is
    // linear, so at 48 kHz that holds to the float rounding of the output (the chain before it
    // runs in double); the island's resampling is not exact, but far inside the differences
    // between the cases. Bypassed, the pedal fades out over 5 ms and the output gain glides over
    // about 20 ms; after that the output is plain again (with the new gain) and the model rests.
    const struct
    {
        int pedal;
        double rate;
        float tolerance;
    } cases[] = {{0, 48000.0, 1e-6f}, {1, 48000.0, 1e-6f}, {0, 44100.0, 0.005f}, {1, 44100.0, 0.005f}};
    const char* const bypassIds[] = {"pedalABypass", "pedalBBypass"};
    const char* const mixIds[] = {"pedalAMix", "pedalBMix"};
    constexpr double gain = 3.0;
    constexpr int half = 4096;

    for (const auto& k : cases)
    {
        juce::AudioBuffer<float> input(2, 2 * half);
        for (int i = 0; i < input.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                input.setSample(c, i,
                                0.25f * std::sin(2.0f * juce::MathConstants<float>::pi *
                                                 (220.0f + 50.0f * c) * i / static_cast<float>(k.rate)));
        CobblewortAudioProcessor reference;
        makePlain(reference);
        reference.prepareToPlay(k.rate, 512);
        auto plainOut = input;
        processInBlocks(reference, plainOut, 512);

        for (const float mix : {0.0f, 0.25f, 1.0f})
        {
            SCOPED_TRACE("pedal " + std::to_string(k.pedal) + " at " + std::to_string(k.rate) + " Hz, mix " +
                         std::to_string(mix));
            CobblewortAudioProcessor p;
            makePlain(p);
            setParam(p, bypassIds[k.pedal], 0.0f);
            setParam(p, mixIds[k.pedal], mix);
            p.prepareToPlay(k.rate, 512);
            const auto models = installGainModel(p, k.pedal, gain, k.rate, 512);

            const auto expectScaled =
                [&](const juce::AudioBuffer<float>& out, int from, int to, float scale, float tolerance)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = from; i < to; ++i)
                        ASSERT_NEAR(out.getSample(c, i), scale * plainOut.getSample(c, i), tolerance)
                            << c << ":" << i;
            };
            auto out = input;
            juce::AudioBuffer<float> first(out.getArrayOfWritePointers(), 2, 0, half);
            processInBlocks(p, first, 512);
            // The island's interpolator starts from silence: its first points are not yet the sine's.
            expectScaled(out, k.rate == 48000.0 ? 0 : 200, half, static_cast<float>(mix * gain + (1.0 - mix)),
                         k.tolerance);
            const long framesRun = models[0]->frames;
            EXPECT_GT(framesRun, half - 200);
            EXPECT_EQ(models[1]->frames, framesRun);

            setParam(p, bypassIds[k.pedal], 1.0f);
            setParam(p, "output", 6.0f);
            juce::AudioBuffer<float> second(out.getArrayOfWritePointers(), 2, half, half);
            processInBlocks(p, second, 512);
            // The gain's glide leaves a tail far under the 0.005 asked here.
            expectScaled(out, half + 1024, 2 * half, juce::Decibels::decibelsToGain(6.0f), 0.005f);
            const long framesFading = models[0]->frames;
            EXPECT_LT(framesFading, framesRun + 1024);
            auto more = input;
            processInBlocks(p, more, 512);
            EXPECT_EQ(models[0]->frames, framesFading) << "bypassed: not run, its state kept as it was";
            EXPECT_EQ(models[1]->frames, framesFading);
        }
    }
}

TEST(Pipeline, LongBlocksAreSplitIntoFullBlocks)
{
    const auto input = noiseBuffer(2, 10000, 0.5f, 7);
    CobblewortAudioProcessor whole, pieces;
    for (auto* p : {&whole, &pieces})
    {
        setParam(*p, "tight", 0.2f);
        setParam(*p, "tone", 40.0f);
        setParam(*p, "pedalABypass", 0.0f);
        p->prepareToPlay(44100.0, 512);
        installGainModel(*p, 0, 0.5, 44100.0, 512);
    }

    auto a = input;
    juce::MidiBuffer midi;
    whole.processBlock(a, midi);
    const auto completedAfterOne = internals(whole).completedBlocks.load();

    auto b = input;
    for (const auto& [start, length] : {std::pair{0, 4096}, {4096, 4096}, {8192, 1808}})
    {
        juce::AudioBuffer<float> piece(b.getArrayOfWritePointers(), 2, start, length);
        pieces.processBlock(piece, midi);
    }

    EXPECT_EQ(completedAfterOne, 3u);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << c << ":" << i;
}

TEST(Pipeline, MonoProcessesChannelZeroAndMetersRepeatIt)
{
    CobblewortAudioProcessor p;
    ASSERT_TRUE(makeMono(p));
    makePlain(p);
    p.prepareToPlay(48000.0, 512);

    auto signal = noiseBuffer(1, 4096, 0.5f);
    processInBlocks(p, signal, 512);
    EXPECT_EQ(p.inputRmsDb[1].load(), p.inputRmsDb[0].load());
    EXPECT_EQ(p.outputRmsDb[1].load(), p.outputRmsDb[0].load());
    EXPECT_GT(p.inputRmsDb[0].load(), -60.0f);
}

TEST(Pipeline, NonFiniteInputEntersAsSilenceAndLeavesNoTrace)
{
    CobblewortAudioProcessor p;
    setParam(p, "tight", 0.3f);
    setParam(p, "pedalABypass", 0.0f);
    p.prepareToPlay(44100.0, 256);
    installGainModel(p, 0, 1.0, 44100.0, 256);

    auto signal = noiseBuffer(2, 4096, 0.3f);
    signal.setSample(0, 10, std::numeric_limits<float>::quiet_NaN());
    signal.setSample(1, 11, std::numeric_limits<float>::infinity());
    signal.setSample(0, 300, -std::numeric_limits<float>::infinity());
    processInBlocks(p, signal, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(signal.getSample(c, i))) << c << ":" << i;
    EXPECT_GT(signal.getMagnitude(0, 3000, 1000), 0.01f); // still passing audio afterwards
}

TEST(Pipeline, BlockCountersStayBalanced)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(48000.0, 128);
    auto signal = noiseBuffer(2, 1280, 0.1f);
    processInBlocks(p, signal, 128);
    EXPECT_EQ(internals(p).activeBlocks.load(), 0);
    EXPECT_EQ(internals(p).completedBlocks.load(), 10u);

    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    p.processBlock(empty, midi); // no samples: touches no counter
    EXPECT_EQ(internals(p).completedBlocks.load(), 10u);
}

TEST(Pipeline, SteadyStateProcessingAllocatesNothing)
{
    CobblewortAudioProcessor p;
    setParam(p, "pedalABypass", 0.0f);
    setParam(p, "pedalBBypass", 0.0f);
    setParam(p, "tight", 0.1f);
    p.prepareToPlay(44100.0, 512);
    installGainModel(p, 0, 2.0, 44100.0, 512);
    installGainModel(p, 1, 0.5, 44100.0, 512);

    auto signal = noiseBuffer(2, 512 * 40, 0.3f);
    processInBlocks(p, signal, 512); // warm-up: the gate sizes its tables on its first run

    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    for (int round = 0; round < 50; ++round)
    {
        auto block = noiseBuffer(2, 512, 0.3f, round);
        setParam(p, "tone", static_cast<float>(round)); // coefficient updates on the way
        const alloc_count::Scope counter;
        p.processBlock(block, midi);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
