// The plug-in's sound, pinned: a fixed guitar-like signal through every built-in profile at
// 44.1, 48 and 96 kHz must give the stored output within 1e-6. Work on speed must leave it there.
//
// After a profile is retrained, or when a change of sound is meant, write the fixture again:
//   GRITLANTERN_WRITE_SOUND_FIXTURE=1 plugin_tests --gtest_filter='Sound.*'

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <nam/cpu.h>

#include "TestHelpers.h"
#include "models/ProfileCatalogue.h"

using namespace testing_support;

namespace
{
constexpr double rates[] = {44100.0, 48000.0, 96000.0};
constexpr int rendered = 8192;
// Two windows are kept per case: one while the notes ring, one at the end.
constexpr int windows[] = {2048, 7936};
constexpr int windowLength = 256;

const juce::File fixture = juce::File(GRITLANTERN_TEST_DATA_DIR).getChildFile("sound-fixture.f32");

// Plucked notes: decaying harmonics at guitar pitches, an attack every 1500 samples, stereo alike.
juce::AudioBuffer<float> plucks(double rate)
{
    juce::AudioBuffer<float> b(2, rendered);
    const double pitches[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    for (int i = 0; i < rendered; ++i)
    {
        const int note = i / 1500;
        const double t = (i - note * 1500) / rate;
        const double f = pitches[note % 6];
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2.0 * juce::MathConstants<double>::pi * f * h * t) / h;
        const auto s = static_cast<float>(0.4 * v * std::exp(-6.0 * t));
        b.setSample(0, i, s);
        b.setSample(1, i, s);
    }
    return b;
}

std::vector<float> renderAll()
{
    std::vector<float> kept;
    for (int profile = 0; profile < profiles::count; ++profile)
        for (const double rate : rates)
        {
            CobblewortAudioProcessor p;
            setParam(p, "pedalAProfile", static_cast<float>(profile));
            setParam(p, "pedalAMix", 1.0f);
            p.setRateAndBufferSizeDetails(rate, 512);
            p.prepareToPlay(rate, 512);
            EXPECT_TRUE(p.waitForPendingModelLoads(20000));
            auto signal = plucks(rate);
            processInBlocks(p, signal, 512);
            for (const int start : windows)
                kept.insert(kept.end(), signal.getReadPointer(0, start),
                            signal.getReadPointer(0, start) + windowLength);
        }
    return kept;
}
} // namespace

TEST(Sound, EveryProfileAtEveryRateSoundsAsStored)
{
    // The AVX2 and AVX-512 kernels give the same samples, bit for bit; the portable kernels differ in
    // the fourth decimal, so the fixture holds for the vector kernels only.
    struct KernelSetPinned
    {
        std::string before = nam::cpu::kernel_set();
        bool pinned = nam::cpu::use_kernel_set("avx2");
        ~KernelSetPinned() { nam::cpu::use_kernel_set(before); }
    } kernels;
    if (!kernels.pinned)
        GTEST_SKIP() << "this CPU has no AVX2 kernels, which the stored sound was made with";

    const auto now = renderAll();
    if (std::getenv("GRITLANTERN_WRITE_SOUND_FIXTURE") != nullptr)
    {
        ASSERT_TRUE(fixture.replaceWithData(now.data(), now.size() * sizeof(float)));
        GTEST_SKIP() << "wrote " << fixture.getFullPathName();
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE(fixture.loadFileAsData(stored)) << fixture.getFullPathName();
    ASSERT_EQ(stored.getSize(), now.size() * sizeof(float));
    const auto* expected = static_cast<const float*>(stored.getData());
    const auto perCase = std::size(windows) * windowLength;
    for (std::size_t i = 0; i < now.size(); ++i)
    {
        const auto c = i / perCase;
        ASSERT_NEAR(now[i], expected[i], 1e-6f)
            << profiles::names[c / std::size(rates)] << " at " << rates[c % std::size(rates)]
            << " Hz, sample " << i % perCase;
    }
    // The windows carry sound, so the comparison means something.
    double energy = 0.0;
    for (const float v : now)
        energy += static_cast<double>(v) * v;
    EXPECT_GT(energy / static_cast<double>(now.size()), 1e-4);
}
