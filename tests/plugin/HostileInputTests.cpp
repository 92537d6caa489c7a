// What a careless host, a damaged session or a broken plug-in before us can send: parameter values
// that are not numbers, absurd samples, rates far outside the usual. None of it may make the output
// non-finite or loud, and none of it may outlive itself.

#include <gtest/gtest.h>

#include <limits>
#include <malloc.h>

#include "TestHelpers.h"

using namespace testing_support;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

// Puts a bad value where the audio thread reads it. Host automation gets NaN there through the
// normalised setValue (JUCE's range conversion lets it through); a restored state or a host that
// writes values unchecked can leave anything at all.
void putBadValue(CobblewortAudioProcessor& p, const char* id, float realValue)
{
    if (std::isnan(realValue))
        p.parameters.getParameter(id)->setValueNotifyingHost(notANumber);
    p.parameters.getRawParameterValue(id)->store(realValue);
}

float peakOf(const juce::AudioBuffer<float>& b, int start, int length)
{
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            peak = std::max(peak, std::abs(b.getSample(c, i)));
    return peak;
}

bool allFinite(const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (!std::isfinite(b.getSample(c, i)))
                return false;
    return true;
}

// A processor with both pedals running memoryless gain models, Tight, EQ and gate in play.
std::unique_ptr<CobblewortAudioProcessor> busyProcessor(double rate, int block)
{
    auto p = std::make_unique<CobblewortAudioProcessor>();
    setParam(*p, "pedalABypass", 0.0f);
    setParam(*p, "pedalBBypass", 0.0f);
    setParam(*p, "tight", 0.1f);
    setParam(*p, "tone", 30.0f);
    setParam(*p, "mid", 3.0f);
    p->prepareToPlay(rate, block);
    installGainModel(*p, 0, 2.0, rate, block);
    installGainModel(*p, 1, 0.5, rate, block);
    return p;
}

std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
} // namespace

TEST(HostileInput, BadParameterValuesPlayAsTheNearestValidValueAndLeaveNoTrace)
{
    const struct
    {
        const char* id;
        float bad, nearest, later;
    } cases[] = {
        {"pedalAMix", notANumber, 0.5f, 0.3f},
        {"pedalBMix", notANumber, 0.5f, 0.9f},
        {"pedalAMix", infinite, 1.0f, 0.3f},
        {"tight", notANumber, 0.0f, 0.2f},
        {"tight", -infinite, 0.0f, 0.2f},
        {"mid", notANumber, 0.0f, -4.0f},
        {"mid", 1.0e30f, 8.0f, -4.0f},
        {"shape", notANumber, 1.0f, 2.0f},
        {"shape", -infinite, 0.35f, 2.0f},
        {"tone", notANumber, 0.0f, 60.0f},
        {"tone", infinite, 100.0f, 60.0f},
        {"gateThreshold", notANumber, -70.0f, -40.0f},
        {"gateThreshold", -1.0e30f, -100.0f, -40.0f},
        {"input", notANumber, 0.0f, 6.0f},
        {"output", infinite, 12.0f, -3.0f},
        {"pedalABypass", notANumber, 0.0f, 1.0f},
    };
    constexpr double rate = 44100.0;
    constexpr int block = 256;
    // Quiet passages in between so the gate has something to close on.
    auto input = noiseBuffer(2, 44100 * 2, 0.2f, 5);
    for (int i = 20000; i < 30000; ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample(c, i, input.getSample(c, i) * 1.0e-5f);

    for (const auto& c : cases)
    {
        auto bad = busyProcessor(rate, block);
        auto nearest = busyProcessor(rate, block);
        putBadValue(*bad, c.id, c.bad);
        setParam(*nearest, c.id, c.nearest);

        // The bad value for the first second, then a valid one: the two must agree all along.
        auto outBad = input;
        auto outNearest = input;
        juce::AudioBuffer<float> firstBad(outBad.getArrayOfWritePointers(), 2, 0, 44100);
        juce::AudioBuffer<float> firstNearest(outNearest.getArrayOfWritePointers(), 2, 0, 44100);
        processInBlocks(*bad, firstBad, block);
        processInBlocks(*nearest, firstNearest, block);
        setParam(*bad, c.id, c.later);
        setParam(*nearest, c.id, c.later);
        juce::AudioBuffer<float> restBad(outBad.getArrayOfWritePointers(), 2, 44100, 44100);
        juce::AudioBuffer<float> restNearest(outNearest.getArrayOfWritePointers(), 2, 44100, 44100);
        processInBlocks(*bad, restBad, block);
        processInBlocks(*nearest, restNearest, block);

        ASSERT_TRUE(allFinite(outBad)) << c.id << " = " << c.bad;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < outBad.getNumSamples(); ++i)
                ASSERT_EQ(outBad.getSample(ch, i), outNearest.getSample(ch, i))
                    << c.id << " = " << c.bad << " at " << ch << ":" << i;
    }
}

TEST(HostileInput, AbsurdSamplesNeverOutliveASecond)
{
    enum class Pedals
    {
        gainModels,
        profiles,
        bypassed
    };
    const float spikes[] = {notANumber, infinite, -infinite, 1.0e19f, 1.0e38f, -3.4e38f};
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const auto pedals : {Pedals::gainModels, Pedals::profiles, Pedals::bypassed})
            for (const float spike : spikes)
            {
                if (pedals == Pedals::profiles && rate != 44100.0)
                    continue; // the built-in models once per spike are enough
                const int block = 512;
                const auto second = static_cast<int>(rate);
                auto make = [&]
                {
                    std::unique_ptr<CobblewortAudioProcessor> p;
                    if (pedals == Pedals::profiles)
                    {
                        p = std::make_unique<CobblewortAudioProcessor>();
                        setParam(*p, "pedalBBypass", 0.0f);
                        setParam(*p, "pedalAMix", 1.0f);
                        p->prepareToPlay(rate, block);
                    }
                    else
                        p = busyProcessor(rate, block);
                    if (pedals == Pedals::bypassed)
                    {
                        setParam(*p, "pedalABypass", 1.0f);
                        setParam(*p, "pedalBBypass", 1.0f);
                    }
                    return p;
                };
                auto hit = make();
                auto clean = make();
                auto input = noiseBuffer(2, 2 * second, 0.2f, 9);
                auto withSpike = input;
                withSpike.setSample(0, 1000, spike);
                withSpike.setSample(1, 1000, spike);
                input.setSample(0, 1000, 0.0f);
                input.setSample(1, 1000, 0.0f);
                processInBlocks(*hit, withSpike, block);
                processInBlocks(*clean, input, block);

                const auto what = [&]
                {
                    return std::to_string(rate) + " Hz, spike " + std::to_string(spike) + ", pedals " +
                           std::to_string(static_cast<int>(pedals));
                };
                ASSERT_TRUE(allFinite(withSpike)) << what();
                // Bounded while it passes: +60 dBFS in at most, then gains of 2 and the EQ.
                EXPECT_LT(peakOf(withSpike, 0, 4000), 1.0e4f) << what();
                // And gone a second later: what remains is the slowest filter's tail.
                float largestDifference = 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (int i = 1000 + second; i < 2 * second; ++i)
                        largestDifference = std::max(
                            largestDifference, std::abs(withSpike.getSample(c, i) - input.getSample(c, i)));
                EXPECT_LT(largestDifference, 0.01f) << what();
            }
}

TEST(HostileInput, EveryTightSettingRecoversWithinASecond)
{
    // The built-in profiles at their defaults (the gate on, Pedal A driving), after a single
    // absurd sample, a non-finite one, or a second of DC at full scale and far beyond: one second
    // after it ends, the output is back where a clean run is.
    const double rate = 44100.0;
    const int block = 512;
    const auto second = static_cast<int>(rate);
    struct Disturbance
    {
        const char* what;
        float value;
        int length;
    };
    const Disturbance disturbances[] = {{"spike", 1.0e19f, 1},
                                        {"NaN", notANumber, 1},
                                        {"infinity", infinite, 1},
                                        {"full-scale DC", 1.0f, second},
                                        {"huge DC", 1.0e6f, second}};
    for (const float tight : {0.0f, 0.02f, 0.3f, 0.6f})
        for (const auto& d : disturbances)
        {
            const auto make = [&]
            {
                auto p = std::make_unique<CobblewortAudioProcessor>();
                setParam(*p, "tight", tight);
                p->prepareToPlay(rate, block);
                return p;
            };
            auto hit = make();
            auto clean = make();
            auto input = noiseBuffer(2, 3 * second, 0.2f, 11);
            auto disturbed = input;
            const int start = 2000, end = start + d.length;
            for (int c = 0; c < 2; ++c)
                for (int i = start; i < end; ++i)
                {
                    disturbed.setSample(c, i, d.value);
                    input.setSample(c, i, 0.0f);
                }
            processInBlocks(*hit, disturbed, block);
            processInBlocks(*clean, input, block);
            ASSERT_TRUE(allFinite(disturbed)) << d.what << " at Tight " << tight;
            float largestDifference = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = end + second; i < input.getNumSamples(); ++i)
                    largestDifference = std::max(largestDifference,
                                                 std::abs(disturbed.getSample(c, i) - input.getSample(c, i)));
            EXPECT_LT(largestDifference, 0.01f) << d.what << " at Tight " << tight;
        }
}

TEST(HostileInput, MetersRecoverFromAbsurdSamples)
{
    for (const float spike : {1.0e10f, 1.0e20f, 3.0e38f, notANumber, infinite})
    {
        CobblewortAudioProcessor p;
        makePlain(p);
        p.prepareToPlay(48000.0, 480);
        auto before = noiseBuffer(2, 48000, 0.25f, 2);
        before.setSample(0, 24000, spike);
        before.setSample(1, 24000, spike);
        processInBlocks(p, before, 480);
        auto after = noiseBuffer(2, 48000, 0.25f, 3);
        processInBlocks(p, after, 480);
        // Uniform noise of peak 0.25: RMS 0.144, shown +3 dB as a sine would be: about -13.8 dB.
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_NEAR(p.inputRmsDb[c].load(), -13.8f, 0.3f) << spike;
            EXPECT_NEAR(p.outputRmsDb[c].load(), -13.8f, 0.3f) << spike;
        }
    }
}

TEST(HostileInput, RatesOutsideTheSupportedRangePassTheInputThrough)
{
    for (const double rate : {1.0, 1000.0, 1234.5678, 3000.0, 7999.0, 800000.0})
    {
        CobblewortAudioProcessor p;
        setParam(p, "tone", 80.0f);
        setParam(p, "mid", 6.0f);
        setParam(p, "pedalBBypass", 0.0f);
        p.prepareToPlay(rate, 512);
        EXPECT_EQ(p.getLatencySamples(), 0) << rate;
        EXPECT_EQ(internals(p).pedalActive[0][0].load(), nullptr) << rate;

        const auto input = noiseBuffer(2, 4096, 0.5f, 4);
        auto out = input;
        processInBlocks(p, out, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ(out.getSample(c, i), input.getSample(c, i)) << rate;
        EXPECT_GT(p.inputRmsDb[0].load(), -60.0f);
    }
}

TEST(HostileInput, PreparingAtAnyRateAndBlockSizeStaysSmall)
{
    // The whole instance, models included, at the corners of what a host may ask for.
    std::size_t largest = 0;
    for (const double rate : {1.0, 1234.57, 8000.0, 11025.0, 44100.0, 384000.0, 768000.0})
        for (const int block : {512, 8192, 65536})
        {
            const auto before = heapInUse();
            {
                CobblewortAudioProcessor p;
                setParam(p, "pedalBBypass", 0.0f);
                p.prepareToPlay(rate, block);
                const auto used = heapInUse() - before;
                largest = std::max(largest, used);
                EXPECT_LT(used, std::size_t{64} << 20) << rate << " Hz, " << block;
            }
        }
    std::cout << "[ measured ] largest prepared instance: " << largest / (1 << 20) << " MB\n";
}
