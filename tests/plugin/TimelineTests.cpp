// Time alignment as a host with delay compensation sees it: the host's own bypass, wet against dry,
// and the output's independence from the host's block size, at every supported rate.

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestHelpers.h"

using namespace testing_support;

namespace
{
// Runs the signal in blocks, bypassed by the host for the blocks that `bypassedBlock` picks.
template <typename Pick>
void processWithHostBypass(CobblewortAudioProcessor& p, juce::AudioBuffer<float>& signal, int blockSize,
                           Pick bypassedBlock)
{
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start < signal.getNumSamples(); start += blockSize, ++index)
    {
        const int n = std::min(blockSize, signal.getNumSamples() - start);
        juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        if (bypassedBlock(index))
            p.processBlockBypassed(block, midi);
        else
            p.processBlock(block, midi);
    }
}

// Runs a whole signal in blocks whose lengths cycle through `lengths`.
void processInUnevenBlocks(CobblewortAudioProcessor& p, juce::AudioBuffer<float>& signal,
                           const std::vector<int>& lengths)
{
    juce::MidiBuffer midi;
    for (int start = 0, k = 0; start < signal.getNumSamples(); ++k)
    {
        const int n =
            std::min(lengths[static_cast<size_t>(k) % lengths.size()], signal.getNumSamples() - start);
        juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        p.processBlock(block, midi);
        start += n;
    }
}

const double supportedRates[] = {8000.0,  11025.0, 16000.0,  22050.0, 44100.0,
                                 48000.0, 96000.0, 192000.0, 384000.0};
} // namespace

TEST(HostBypass, PlaysTheInputDelayedByTheReportedLatency)
{
    for (const double rate : {8000.0, 44100.0, 48000.0, 96000.0})
        for (const int channels : {1, 2})
        {
            CobblewortAudioProcessor p;
            if (channels == 1)
            {
                ASSERT_TRUE(makeMono(p));
            }
            setParam(p, "tone", 50.0f); // the bypass must not hear any of the stages
            p.prepareToPlay(rate, 256);
            const int latency = p.getLatencySamples();
            EXPECT_EQ(latency, 2 * CobblewortAudioProcessor::pedalLatencyFor(rate));

            const auto input = noiseBuffer(channels, 4000, 0.5f, 6);
            auto out = input;
            processWithHostBypass(p, out, 256, [](int) { return true; });
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 4000; ++i)
                    ASSERT_EQ(out.getSample(c, i), i < latency ? 0.0f : input.getSample(c, i - latency))
                        << rate << " Hz, " << channels << " channels, " << c << ":" << i;
        }
}

TEST(HostBypass, SwitchingKeepsTheTimelineAndAllocatesNothing)
{
    // Bypassed for blocks 10 to 19: before and after, the output is exactly what a processor that
    // was never bypassed plays; in between, the input delayed by the latency. Each switch
    // cross-fades from one to the other over 5 ms (221 samples), in a straight line.
    const double rate = 44100.0;
    const auto input = noiseBuffer(2, 256 * 40, 0.3f, 8);
    CobblewortAudioProcessor toggled, plain;
    for (auto* p : {&toggled, &plain})
    {
        setParam(*p, "pedalBBypass", 0.0f);
        p->prepareToPlay(rate, 256);
        installGainModel(*p, 0, 2.0, rate, 256);
        installGainModel(*p, 1, 0.7, rate, 256);
    }
    auto a = input;
    auto b = input;
    std::size_t allocations = 0;
    {
        const alloc_count::Scope counter;
        processWithHostBypass(toggled, a, 256, [](int block) { return block >= 10 && block < 20; });
        allocations = counter.count();
    }
    processInBlocks(plain, b, 256);

    const int latency = toggled.getLatencySamples();
    constexpr int fade = 221;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const bool bypassed = i >= 2560 && i < 5120;
            const float processed = b.getSample(c, i);
            const float delayedInput = i >= latency ? input.getSample(c, i - latency) : 0.0f;
            const int sinceSwitch = bypassed ? i - 2560 : i - 5120;
            if (sinceSwitch >= 0 && sinceSwitch < fade)
            {
                const float g = static_cast<float>(sinceSwitch + 1) / fade;
                const float toBypass = bypassed ? g : 1.0f - g;
                ASSERT_NEAR(a.getSample(c, i), (1.0f - toBypass) * processed + toBypass * delayedInput, 1e-5f)
                    << c << ":" << i;
            }
            else
                ASSERT_EQ(a.getSample(c, i), bypassed ? delayedInput : processed) << c << ":" << i;
        }
    EXPECT_EQ(allocations, 0u);
}

TEST(Timeline, WetFollowsTheReportedLatencyAndIgnoresTheBlockSize)
{
    // Pedal A at mix 1 with an identity model, Pedal B bypassed: the output is the input delayed by
    // the pedals' latency, whatever blocks the host uses.
    for (const double rate : supportedRates)
    {
        const auto input = bandLimitedNoise(2, static_cast<int>(rate / 2), rate, 3);
        std::vector<juce::AudioBuffer<float>> outputs;
        int latency = 0;
        for (const auto& lengths : std::vector<std::vector<int>>{{512}, {64}, {1000, 17, 300}, {4096}})
        {
            CobblewortAudioProcessor p;
            makePlain(p);
            setParam(p, "pedalABypass", 0.0f);
            setParam(p, "pedalAMix", 1.0f);
            const int largest = *std::max_element(lengths.begin(), lengths.end());
            p.prepareToPlay(rate, largest);
            installGainModel(p, 0, 1.0, rate, largest);
            latency = p.getLatencySamples();
            auto out = input;
            processInUnevenBlocks(p, out, lengths);
            outputs.push_back(out);
        }
        for (size_t k = 1; k < outputs.size(); ++k)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ(outputs[k].getSample(0, i), outputs[0].getSample(0, i)) << rate << " Hz, run " << k;
        // One pedal's island delays by half the reported latency; the bypassed one's dry line by
        // the other half.
        EXPECT_NEAR(measuredDelay(input.getReadPointer(0), outputs[0].getReadPointer(0),
                                  input.getNumSamples(), 0, latency + 40, latency + 40),
                    latency, 1)
            << rate;
    }
}

TEST(Timeline, DryIsDelayedToMeetTheWetAtEveryRate)
{
    // At mix 0.5 with an identity model, wet and dry must land on the same samples: an impulse
    // comes out as one pulse at the latency, not two.
    for (const double rate : supportedRates)
    {
        CobblewortAudioProcessor p;
        makePlain(p);
        setParam(p, "pedalABypass", 0.0f);
        setParam(p, "pedalAMix", 0.5f);
        p.prepareToPlay(rate, 512);
        installGainModel(p, 0, 1.0, rate, 512);
        const int latency = p.getLatencySamples();

        juce::AudioBuffer<float> signal(2, 4096);
        signal.clear();
        signal.setSample(0, 1000, 1.0f);
        signal.setSample(1, 1000, 1.0f);
        processInBlocks(p, signal, 512);

        double near = 0.0, far = 0.0;
        for (int i = 0; i < 4096; ++i)
            (std::abs(i - (1000 + latency)) <= 6 ? near : far) += std::pow(signal.getSample(0, i), 2.0f);
        EXPECT_GT(near, 20.0 * far) << rate;
        EXPECT_EQ(peakIndex(signal.getReadPointer(0), 4096), 1000 + latency) << rate;
    }
}

TEST(SharedChannels, OneRunServesIdenticalChannelsAndTheOutputStaysExact)
{
    // The built-in models on a stereo track whose channels are identical for a while and then
    // differ, against two mono processors that each run their own channel's models all along:
    // every stage is per channel, so the stereo output must be theirs, bit for bit.
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int divergeAt : {0, 3, 40, 1000})
        {
            const int block = 256;
            auto signal = bandLimitedNoise(2, block * 60, rate, 11);
            for (int i = 0; i < signal.getNumSamples(); ++i)
                if (i < divergeAt * block)
                    signal.setSample(1, i, signal.getSample(0, i));

            const auto configure = [&](CobblewortAudioProcessor& p)
            {
                setParam(p, "pedalBBypass", 0.0f);
                setParam(p, "pedalAMix", 0.8f);
                setParam(p, "pedalBProfile", 7.0f);
                p.prepareToPlay(rate, block);
            };
            CobblewortAudioProcessor stereo;
            configure(stereo);
            auto out = signal;
            processInBlocks(stereo, out, block);

            for (int c = 0; c < 2; ++c)
            {
                CobblewortAudioProcessor mono;
                ASSERT_TRUE(makeMono(mono));
                configure(mono);
                juce::AudioBuffer<float> channel(1, signal.getNumSamples());
                channel.copyFrom(0, 0, signal, c, 0, signal.getNumSamples());
                processInBlocks(mono, channel, block);
                for (int i = 0; i < signal.getNumSamples(); ++i)
                    ASSERT_EQ(out.getSample(c, i), channel.getSample(0, i))
                        << rate << " Hz, diverging at block " << divergeAt << ", " << c << ":" << i;
            }
        }
}
