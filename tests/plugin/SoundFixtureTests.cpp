// The plug-in's sound, held to an audibility bound: guitar through every built-in profile, in the
// settings users combine, must give the stored output with the difference's energy at least 70 dB
// below the output's and no sample off by more than 1e-3, on every kernel set this CPU runs (the
// portable one included). A change of the last bits passes; a change anyone could hear fails.
//
// After the profiles are retrained, or when a change of sound is meant, write the files again:
//   GRITLANTERN_WRITE_SOUND_FIXTURE=1 plugin_tests --gtest_filter='Sound.*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <nam/cpu.h>
#include <nlohmann/json.hpp>

#include "DemoRiff.h"
#include "ParameterIds.h"
#include "TestHelpers.h"
#include "models/ProfileCatalogue.h"

using namespace testing_support;
namespace ids = parameter_ids;

namespace
{
const juce::File folder = juce::File(GRITLANTERN_TEST_DATA_DIR).getChildFile("sound");
constexpr double maxEsr = 1e-7, maxDifference = 1e-3;

enum class Layout
{
    identical,
    different,
    mono
};

struct Setting
{
    const char* what;
    double rate;
    Layout layout;
    int pedal;    // the pedal the profile is on
    bool partner; // the other pedal on too, with another profile
    float mix;    // the profile's pedal
    bool eqMoved; // every band of the tone stack away from flat, Tight and the gains moved
};

const Setting settings[] = {
    {"pedal A alone, identical channels, flat EQ, 48 kHz", 48000, Layout::identical, 0, false, 1.0f, false},
    {"both pedals, mix 0.6, EQ moved, different channels, 44.1 kHz", 44100, Layout::different, 0, true, 0.6f,
     true},
    {"pedal B alone, mono, EQ moved, 96 kHz", 96000, Layout::mono, 1, false, 1.0f, true},
};

// A DI from the demo riff's palm-muted chugs, 0.3 s; what is kept starts 80 ms in and holds an
// attack and its ring.
constexpr double startSeconds = 0.4, lengthSeconds = 0.3, keptFromSeconds = 0.08;
constexpr int keptLength = 4096;

juce::AudioBuffer<float> guitarInput(double rate, Layout layout)
{
    const auto riff = guitar::demoRiff(rate, startSeconds + lengthSeconds);
    const int first = static_cast<int>(startSeconds * rate);
    // Rounded lengths can leave the riff one sample short of first + lengthSeconds * rate.
    const int n = std::min(static_cast<int>(lengthSeconds * rate), static_cast<int>(riff.size()) - first);
    juce::AudioBuffer<float> b(layout == Layout::mono ? 1 : 2, n);
    for (int i = 0; i < n; ++i)
    {
        b.setSample(0, i, riff[static_cast<std::size_t>(first + i)]);
        if (layout == Layout::identical)
            b.setSample(1, i, b.getSample(0, i));
        else if (layout == Layout::different) // a second microphone: later and quieter
            b.setSample(1, i, 0.8f * riff[static_cast<std::size_t>(first + i - 37)]);
    }
    return b;
}

void apply(CobblewortAudioProcessor& p, const Setting& s, int profile)
{
    if (s.layout == Layout::mono)
    {
        ASSERT_TRUE(makeMono(p));
    }
    const int other = 1 - s.pedal;
    setParam(p, ids::profile[s.pedal], static_cast<float>(profile));
    setParam(p, ids::mix[s.pedal], s.mix);
    setParam(p, ids::bypass[s.pedal], 0.0f);
    setParam(p, ids::profile[other], static_cast<float>((profile + 7) % profiles::count));
    setParam(p, ids::mix[other], 0.8f);
    setParam(p, ids::bypass[other], s.partner ? 0.0f : 1.0f);
    if (s.eqMoved)
    {
        setParam(p, ids::tone, 40.0f);
        setParam(p, ids::mid, -5.0f);
        setParam(p, ids::shape, 2.0f);
        setParam(p, ids::tight, 0.3f);
        setParam(p, ids::input, 3.0f);
        setParam(p, ids::output, -3.0f);
    }
}

// The kept stretch of every output channel, one after the other.
std::vector<float> render(CobblewortAudioProcessor& p, juce::AudioBuffer<float> signal, double rate)
{
    // Rendered as a bounce: every block waits for a model change in flight, so where it lands
    // does not depend on how fast the loader (or the kernel set) is.
    p.setNonRealtime(true);
    p.setRateAndBufferSizeDetails(rate, 512);
    p.prepareToPlay(rate, 512);
    EXPECT_TRUE(p.waitForPendingModelLoads(20000));
    processInBlocks(p, signal, 512);
    const int from = static_cast<int>(keptFromSeconds * rate);
    std::vector<float> kept;
    for (int c = 0; c < signal.getNumChannels(); ++c)
        kept.insert(kept.end(), signal.getReadPointer(c, from), signal.getReadPointer(c, from) + keptLength);
    return kept;
}

std::vector<float> renderProfile(int profile, const Setting& s)
{
    CobblewortAudioProcessor p;
    apply(p, s, profile);
    return render(p, guitarInput(s.rate, s.layout), s.rate);
}

// A built-in profile's file marked as made at 44.1 kHz: a capture the plug-in resamples.
juce::File captureAtAnotherRate()
{
    auto doc = nlohmann::json::parse(
        juce::File(GRITLANTERN_RESOURCES_DIR).getChildFile("KENT.nam").loadFileAsString().toStdString());
    doc["sample_rate"] = 44100.0;
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("gritlantern-sound-capture-" + juce::Uuid().toString() + ".nam");
    file.replaceWithText(doc.dump());
    return file;
}

std::vector<float> renderCapture(const juce::File& capture)
{
    CobblewortAudioProcessor p;
    apply(p, settings[0], 0);
    p.loadCaptureFile(0, capture);
    return render(p, guitarInput(48000, Layout::identical), 48000);
}

// Writes the file when asked to; otherwise holds `now` to it, case by case.
void holdToStored(const juce::File& file, const std::vector<std::vector<float>>& now,
                  const std::string& where, double bound = maxEsr)
{
    if (std::getenv("GRITLANTERN_WRITE_SOUND_FIXTURE") != nullptr)
    {
        folder.createDirectory();
        juce::MemoryBlock all;
        for (const auto& c : now)
            all.append(c.data(), c.size() * sizeof(float));
        ASSERT_TRUE(file.replaceWithData(all.getData(), all.getSize()));
        return;
    }
    juce::MemoryBlock stored;
    ASSERT_TRUE(file.loadFileAsData(stored)) << file.getFullPathName();
    std::size_t total = 0;
    for (const auto& c : now)
        total += c.size();
    ASSERT_EQ(stored.getSize(), total * sizeof(float)) << file.getFullPathName();
    const auto* expected = static_cast<const float*>(stored.getData());
    for (std::size_t k = 0; k < now.size(); ++k)
    {
        double signal = 0, error = 0, worst = 0;
        for (const float v : now[k])
        {
            const double d = static_cast<double>(v) - *expected;
            signal += static_cast<double>(*expected) * *expected;
            error += d * d;
            worst = std::max(worst, std::abs(d));
            ++expected;
        }
        const auto what = where + (now.size() > 1 ? std::string(", ") + settings[k].what : std::string());
        // The stretch carries sound, so the comparison means something.
        EXPECT_GT(signal / static_cast<double>(now[k].size()), 1e-5) << what;
        EXPECT_LE(error, bound * signal)
            << what << ": the difference is " << 10 * std::log10(error / signal) << " dB against the output";
        EXPECT_LE(worst, maxDifference) << what;
    }
}

// Runs `body` once per kernel set this CPU offers (only the default one when writing).
template <typename Body> void onEveryKernelSet(Body body)
{
    const auto before = nam::cpu::kernel_set();
    auto sets = nam::cpu::available_kernel_sets();
    if (std::getenv("GRITLANTERN_WRITE_SOUND_FIXTURE") != nullptr)
        sets = {before};
    for (const auto& set : sets)
    {
        ASSERT_TRUE(nam::cpu::use_kernel_set(set));
        body(set);
    }
    nam::cpu::use_kernel_set(before);
}
} // namespace

TEST(Sound, EveryProfileInEverySettingSoundsAsStored)
{
    onEveryKernelSet(
        [](const std::string& set)
        {
            for (int profile = 0; profile < profiles::count; ++profile)
            {
                std::vector<std::vector<float>> now;
                for (const auto& s : settings)
                    now.push_back(renderProfile(profile, s));
                const std::string name = profiles::names[static_cast<std::size_t>(profile)];
                holdToStored(folder.getChildFile(name + ".f32"), now, name + " on the " + set + " kernels");
            }
        });
}

TEST(Sound, ACaptureAtAnotherRateSoundsAsStored)
{
    const auto capture = captureAtAnotherRate();
    onEveryKernelSet(
        [&](const std::string& set)
        {
            holdToStored(folder.getChildFile("capture-44k.f32"), {renderCapture(capture)},
                         "a 44.1 kHz capture at 48 kHz on the " + set + " kernels");
        });
    capture.deleteFile();
}

// The bound is tight enough to catch what can be heard: half a decibel of Mid, or a tenth of a
// decibel of output level, fails it.
TEST(Sound, TheBoundCatchesAnAudibleChange)
{
    const auto& s = settings[1];
    const auto base = renderProfile(3, s);
    const std::pair<const char*, float> changes[] = {{ids::mid, -4.5f}, {ids::output, -2.9f}};
    for (const auto& [id, value] : changes)
    {
        CobblewortAudioProcessor p;
        apply(p, s, 3);
        setParam(p, id, value);
        const auto moved = render(p, guitarInput(s.rate, s.layout), s.rate);
        double signal = 0, error = 0;
        for (std::size_t i = 0; i < base.size(); ++i)
        {
            const double d = static_cast<double>(moved[i]) - base[i];
            signal += static_cast<double>(base[i]) * base[i];
            error += d * d;
        }
        EXPECT_GT(error, maxEsr * signal) << id;
    }
}
