/*
 * Feeds known signals to the meters and compares the dB they show, calling the peak functions and
 * the RMS detector directly in some tests and running whole processors in others. The processor
 * tests configure first, then prepare, then push audio through in blocks and read the atomic
 * slots. RMS slots are simply loaded. Peak slots hold the largest value since they were last
 * taken, so a test that takes one also resets it for its next check.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestHelpers.h"
#include "audio/LevelMeter.h"
#include "audio/RollingRmsDetector.h"

using namespace testing_support;

namespace
{
// Both channels get the same samples. At the default 1000 Hz and 48 kHz a period is 48 samples, so
// sample 12 lands on the crest and the sampled peak equals the amplitude.
juce::AudioBuffer<float> sine(int samples, float amplitude, float frequency = 1000.0f, double rate = 48000.0)
{
    juce::AudioBuffer<float> b(2, samples);
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample(c, i,
                        amplitude *
                            std::sin(2.0f * juce::MathConstants<float>::pi * frequency * i / float(rate)));
    return b;
}

// Reading and resetting happen in one atomic step. With a separate load and store, a peak raised
// between the two would be wiped unseen.
float takePeak(std::atomic<float>& slot)
{
    return slot.exchange(-60.0f);
}
} // namespace

TEST(Meters, SilenceReadsFloorEverywhere)
{
    CobblewortAudioProcessor p;
    makePlain(p);
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> silence(2, 4096);
    silence.clear();
    processInBlocks(p, silence, 512);
    for (std::size_t c = 0; c < 2; ++c)
        for (auto* slot : {&p.inputPeakDb[c], &p.outputPeakDb[c], &p.inputRmsDb[c], &p.outputRmsDb[c]})
            EXPECT_EQ(slot->load(), -60.0f);
}

TEST(Meters, FullScaleSineReadsZeroDbOnceTheWindowFilled)
{
    CobblewortAudioProcessor p;
    makePlain(p);
    p.prepareToPlay(48000.0, 480);
    auto signal = sine(48000 / 2, 1.0f);
    processInBlocks(p, signal, 480);
    for (std::size_t c = 0; c < 2; ++c)
    {
        // A full-scale sine has an RMS of 0.707, or -3.01 dB. It reads 0 here because the detector
        // adds 3.0103 dB.
        EXPECT_NEAR(p.inputRmsDb[c].load(), 0.0f, 0.05f);
        EXPECT_NEAR(p.outputRmsDb[c].load(), 0.0f, 0.05f);
        EXPECT_NEAR(takePeak(p.inputPeakDb[c]), 0.0f, 0.01f);
        takePeak(p.outputPeakDb[c]);                   // the high-passes overshoot while the sine starts
        EXPECT_EQ(takePeak(p.inputPeakDb[c]), -60.0f); // taken: nothing new since
    }

    // The first run held exactly 500 periods, so this one continues at phase zero without a jump.
    // With the start-up overshoot already taken, the output peak can be held to 0.05 dB.
    auto more = sine(4800, 1.0f);
    processInBlocks(p, more, 480);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_NEAR(takePeak(p.outputPeakDb[c]), 0.0f, 0.05f);
}

TEST(Meters, RmsClimbsOverTheWindowAfterPrepare)
{
    RollingRmsDetector d;
    EXPECT_EQ(d.measure(std::vector<float>(64, 1.0f).data(), 64), -60.0f); // not prepared yet
    d.prepare(14400);
    // Half of the 14400-sample window is ones and the rest still counts as zero, so the mean
    // square is 0.5: -3.01 dB plus the 3.0103 offset gives about 0. The second call fills the
    // window and leaves the offset alone.
    const std::vector<float> ones(7200, 1.0f);
    EXPECT_NEAR(d.measure(ones.data(), 7200), 20.0f * std::log10(std::sqrt(0.5f)) + 3.0103f, 1e-3f);
    EXPECT_NEAR(d.measure(ones.data(), 7200), 3.0103f, 1e-3f);
}

TEST(Meters, OversReadAboveZeroAndInputIsMeasuredAfterTheGain)
{
    CobblewortAudioProcessor p;
    makePlain(p);
    // The gain is set before prepareToPlay and must act in full within the single block: 0.9 is
    // -0.92 dB, plus 6 gives 5.08 dB.
    setParam(p, "input", 6.0f);
    p.prepareToPlay(48000.0, 256);
    auto signal = sine(256, 0.9f);
    processInBlocks(p, signal, 256);
    EXPECT_NEAR(takePeak(p.inputPeakDb[0]), 20.0f * std::log10(0.9f) + 6.0f, 0.05f);
    EXPECT_GT(takePeak(p.outputPeakDb[0]), 0.0f);
}

TEST(Meters, PeakBetweenTwoTakesIsNeverLost)
{
    // One thread raises ever larger peaks while another takes the slot; every take returns a
    // peak that was raised, takes only grow, and the last peak is seen by some take.
    std::atomic<float> slot{-60.0f};
    constexpr int raises = 200000;
    std::atomic<bool> done{false};
    // Only the reader touches this vector until the join, and only the main thread afterwards, so
    // it needs no lock.
    std::vector<float> taken;
    std::thread reader(
        [&]
        {
            while (!done.load())
                if (const float v = slot.exchange(-60.0f); v > -60.0f)
                    taken.push_back(v);
        });
    for (int k = 1; k <= raises; ++k)
        levelmeter::raisePeak(slot, -60.0f + static_cast<float>(k) * 0.0001f);
    done = true;
    reader.join();
    // The reader may see the flag and leave before taking the final peak, so whatever is left is
    // collected here.
    if (const float v = slot.exchange(-60.0f); v > -60.0f)
        taken.push_back(v);

    ASSERT_FALSE(taken.empty());
    EXPECT_FLOAT_EQ(taken.back(), -60.0f + raises * 0.0001f);
    // Raised values strictly grow, up to -40 dB, so an equal or smaller take would mean an old
    // peak was put back after being taken.
    for (size_t i = 1; i < taken.size(); ++i)
        ASSERT_GT(taken[i], taken[i - 1]);
}

TEST(Meters, BlockPeakHasFloorButNoCeiling)
{
    const float quiet[] = {1e-13f, -1e-13f};
    // The largest magnitude belongs to a negative sample, so this also checks that the sign is
    // ignored: 2.0 is 6.02 dB.
    const float loud[] = {0.1f, -2.0f, 0.5f};
    EXPECT_EQ(levelmeter::blockPeakDb(quiet, 2), -60.0f);
    EXPECT_NEAR(levelmeter::blockPeakDb(loud, 3), 6.0206f, 1e-3f);
    const double tiny[] = {1e-4}; // -80 dB
    EXPECT_EQ(levelmeter::blockPeakDb(tiny, 1), -60.0f);
}

TEST(Meters, ChannelsThatPartReadTheirOwnLevels)
{
    // A stereo track whose channels are the same for a while and then differ, against a mono
    // processor per channel: after every block, each channel's meters read what its own would.
    constexpr int block = 480;
    auto signal = sine(block * 40, 0.5f, 220.0f);
    for (int i = block * 25; i < signal.getNumSamples(); ++i)
        signal.setSample(1, i, 0.25f * signal.getSample(1, i));

    CobblewortAudioProcessor stereo;
    makePlain(stereo);
    stereo.prepareToPlay(48000.0, block);
    CobblewortAudioProcessor mono[2];
    for (auto& m : mono)
    {
        ASSERT_TRUE(makeMono(m));
        makePlain(m);
        m.prepareToPlay(48000.0, block);
    }
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        // Processing overwrites the buffer it is given, so each processor gets its own copy of the
        // block.
        juce::AudioBuffer<float> both(2, block);
        for (int c = 0; c < 2; ++c)
            both.copyFrom(c, 0, signal, c, start, block);
        processInBlocks(stereo, both, block);
        for (std::size_t c = 0; c < 2; ++c)
        {
            juce::AudioBuffer<float> one(1, block);
            one.copyFrom(0, 0, signal, static_cast<int>(c), start, block);
            processInBlocks(mono[c], one, block);
            EXPECT_EQ(stereo.inputRmsDb[c].load(), mono[c].inputRmsDb[0].load()) << c << " at " << start;
            EXPECT_EQ(stereo.outputRmsDb[c].load(), mono[c].outputRmsDb[0].load()) << c << " at " << start;
            // Taking both slots after each block limits the comparison to that block's peak.
            EXPECT_EQ(takePeak(stereo.inputPeakDb[c]), takePeak(mono[c].inputPeakDb[0]))
                << c << " at " << start;
            EXPECT_EQ(takePeak(stereo.outputPeakDb[c]), takePeak(mono[c].outputPeakDb[0]))
                << c << " at " << start;
        }
    }
}
