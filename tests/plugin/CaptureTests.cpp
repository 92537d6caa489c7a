// A user's own capture on a pedal: loading it, playing it at any rate, carrying it in the
// session, leaving it, and refusing files that cannot run.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

#include <nam/get_dsp.h>
#include <nlohmann/json.hpp>

#include "StateBlob.h"
#include "TestHelpers.h"
#include "audio/RBJBiquad.h"
#include "audio/RBJHighPass.h"
#include "models/Capture.h"

using namespace testing_support;

namespace
{
const juce::File resources{GRITLANTERN_RESOURCES_DIR};

// Files written for one test, removed after it.
struct TempFolder
{
    // A name of its own: ctest runs these tests as processes side by side, and a name picked as
    // "the next one not there yet" could be picked by two at once (one then deletes the other's).
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("gritlantern-captures-" + juce::Uuid().toString());
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File write(const juce::String& name, const juce::String& text) const
    {
        const auto file = dir.getChildFile(name);
        file.replaceWithText(text, false, false, "\n");
        return file;
    }
};

nlohmann::json profileJson(const char* name)
{
    return nlohmann::json::parse(resources.getChildFile(name).loadFileAsString().toStdString());
}

juce::String textOf(const nlohmann::json& j)
{
    return juce::String(j.dump());
}

// A capture that passes its input through unchanged (one tap of 1), at a given model rate.
juce::String identityCapture(double rate)
{
    return textOf({{"version", "0.5.4"},
                   {"architecture", "Linear"},
                   {"config", {{"receptive_field", 1}, {"bias", false}}},
                   {"weights", {1.0}},
                   {"sample_rate", rate}});
}

void prepare(CobblewortAudioProcessor& p, double rate, int block)
{
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
    ASSERT_TRUE(p.waitForPendingModelLoads(20000));
}

bool loadCapture(CobblewortAudioProcessor& p, int pedal, const juce::File& file)
{
    p.loadCaptureFile(pedal, file);
    EXPECT_TRUE(p.waitForPendingModelLoads(20000));
    return p.captureName(pedal).isNotEmpty();
}

// Pedal A alone at full mix, everything else as plain as the chain allows.
void pedalAOnly(CobblewortAudioProcessor& p)
{
    makePlain(p);
    setParam(p, "pedalABypass", 0.0f);
    setParam(p, "pedalAMix", 1.0f);
}

juce::AudioBuffer<float> rendered(CobblewortAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                  int block)
{
    auto out = input;
    processInBlocks(p, out, block);
    return out;
}

// How many samples y lags x (negative: leads), measured away from the start.
double relativeDelay(const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y, int maxLag)
{
    return measuredDelay(x.getReadPointer(0), y.getReadPointer(0), y.getNumSamples(), -maxLag, maxLag, 2000);
}
} // namespace

TEST(Captures, PlayAsTheModelRunDirectlyWithTheLevelMatch)
{
    // With the EQ flat, the gate off and pedal B bypassed, pedal A is Tight (1 Hz at 0), the
    // capture, its level match and the 20 Hz output high-pass: rebuild that by hand around the
    // model run directly, and the plug-in must agree.
    TempFolder temp;
    auto document = profileJson("FATTY.nam");
    const double loudness = document["metadata"]["loudness"].get<double>();
    const auto file = temp.write("Fat Capture.nam", textOf(document));

    CobblewortAudioProcessor p;
    pedalAOnly(p);
    prepare(p, 48000.0, 512);
    ASSERT_TRUE(loadCapture(p, 0, file));
    EXPECT_EQ(p.captureName(0), "Fat Capture");
    EXPECT_EQ(p.getLatencySamples(), 0);

    const auto input = bandLimitedNoise(1, 512 * 94, 48000.0);
    juce::AudioBuffer<float> mono = input;
    juce::AudioBuffer<float> stereo(2, input.getNumSamples());
    stereo.copyFrom(0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom(1, 0, mono, 0, 0, mono.getNumSamples());
    const auto out = rendered(p, stereo, 512);

    auto model = nam::get_dsp(document);
    model->Reset(48000.0, 512);
    RBJHighPass tight;
    tight.setParams(48000.0, 0.0, 0.7071);
    RBJBiquadOf<double> outputHighPass;
    outputHighPass.setCoefficients(juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass(48000.0, 20.0));
    const double levelMatch = std::pow(10.0, (captures::referenceLoudnessDb - loudness) / 20.0);

    std::vector<double> block(512);
    double worst = 0.0;
    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        for (int i = 0; i < 512; ++i)
            block[static_cast<size_t>(i)] = input.getSample(0, start + i);
        tight.process(block, 512);
        double* io = block.data();
        model->process(&io, &io, 512);
        for (int i = 0; i < 512; ++i)
        {
            const auto expected =
                static_cast<float>(outputHighPass.process(block[static_cast<size_t>(i)] * levelMatch));
            worst = std::max(worst, static_cast<double>(std::abs(out.getSample(0, start + i) - expected)));
            ASSERT_EQ(out.getSample(0, start + i), out.getSample(1, start + i));
        }
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(out.getRMSLevel(0, 0, out.getNumSamples()), 0.01f);
}

TEST(Captures, RunAtTheirOwnRateAlignedWithTheDryPath)
{
    // An identity capture made at 44.1 kHz: whatever the host rate, its wet signal lines up with
    // the dry one (within the rounding of the latency to whole samples), and the plug-in reports
    // its pedal's delay.
    TempFolder temp;
    const auto identity = temp.write("identity44k.nam", identityCapture(44100.0));
    auto boost = profileJson("BOOST.nam");
    boost["sample_rate"] = 44100.0;
    const auto boost44k = temp.write("boost44k.nam", textOf(boost));

    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        // Guitar-like: noise through two 1.5 kHz poles.
        auto input = bandLimitedNoise(2, static_cast<int>(rate / 2), rate);
        const auto pole =
            static_cast<float>(std::exp(-2.0 * juce::MathConstants<double>::pi * 1500.0 / rate));
        for (int c = 0; c < 2; ++c)
            for (int i = 1; i < input.getNumSamples(); ++i)
                input.setSample(c, i,
                                pole * input.getSample(c, i - 1) + (1.0f - pole) * input.getSample(c, i));
        std::array<juce::AudioBuffer<float>, 2> byMix;
        for (const int wet : {0, 1})
        {
            CobblewortAudioProcessor p;
            pedalAOnly(p);
            setParam(p, "pedalAMix", static_cast<float>(wet));
            prepare(p, rate, 256);
            ASSERT_TRUE(loadCapture(p, 0, identity));
            EXPECT_EQ(p.getLatencySamples(), quillfen_sound::FixedRateNamIsland::latencyFor(rate, 44100.0) +
                                                 CobblewortAudioProcessor::pedalLatencyFor(rate));
            byMix[static_cast<size_t>(wet)] = rendered(p, input, 256);
        }
        // The dry output is the input delayed by the reported latency; the wet one must sit on it.
        EXPECT_NEAR(relativeDelay(byMix[0], byMix[1], 8), 0.0, 0.5);

        // A real capture at that rate plays, finite and audible.
        CobblewortAudioProcessor p;
        pedalAOnly(p);
        prepare(p, rate, 256);
        ASSERT_TRUE(loadCapture(p, 0, boost44k));
        const auto played = rendered(p, input, 256);
        bool finite = true;
        for (int i = 0; i < played.getNumSamples(); ++i)
            finite = finite && std::isfinite(played.getSample(0, i));
        EXPECT_TRUE(finite);
        EXPECT_GT(played.getRMSLevel(0, played.getNumSamples() / 2, played.getNumSamples() / 2), 0.01f);
    }
}

TEST(Captures, TheSessionCarriesTheCaptureToAFreshInstance)
{
    TempFolder temp;
    auto document = profileJson("GNAR.nam");
    document["metadata"]["name"] = "Plexi Crunch";
    const auto file = temp.write("plexi.nam", textOf(document));
    const auto input = bandLimitedNoise(2, 24000, 48000.0);

    juce::MemoryBlock session;
    juce::AudioBuffer<float> first;
    {
        CobblewortAudioProcessor p;
        pedalAOnly(p);
        prepare(p, 48000.0, 512);
        ASSERT_TRUE(loadCapture(p, 0, file));
        first = rendered(p, input, 512);
        p.getStateInformation(session);
    }
    temp.dir.deleteRecursively(); // the other machine never had the file

    // The parameters' part is today's format, whole, with the capture after it.
    const auto xml = state_blob::parse(session.getData(), session.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_GT(session.getSize(), 8 + state_blob::textLength(session.getData(), session.getSize()) + 1 + 1000);

    CobblewortAudioProcessor q;
    q.setStateInformation(session.getData(), static_cast<int>(session.getSize()));
    prepare(q, 48000.0, 512);
    EXPECT_EQ(q.captureName(0), "Plexi Crunch");
    EXPECT_TRUE(q.captureName(1).isEmpty());
    const auto again = rendered(q, input, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(first.getSample(c, i), again.getSample(c, i)) << c << " " << i;

    // Saved again, the same bytes; a session without captures is the parameters alone.
    juce::MemoryBlock resaved;
    q.getStateInformation(resaved);
    EXPECT_EQ(resaved, session);
    CobblewortAudioProcessor plain;
    juce::MemoryBlock plainState;
    plain.getStateInformation(plainState);
    EXPECT_EQ(plainState.getSize(),
              8 + state_blob::textLength(plainState.getData(), plainState.getSize()) + 1);

    // Every strict prefix (sampled) of a session with a capture changes nothing at all.
    CobblewortAudioProcessor r;
    setParam(r, "input", 5.0f);
    for (std::size_t cut = session.getSize() - 1; cut > 0; cut = cut * 7 / 8)
    {
        r.setStateInformation(session.getData(), static_cast<int>(cut));
        ASSERT_TRUE(r.captureName(0).isEmpty()) << cut;
        ASSERT_FLOAT_EQ(r.parameters.getRawParameterValue("input")->load(), 5.0f) << cut;
    }
}

TEST(Captures, TheProfileParameterOrTheMenuReturnsThePedalToItsBuiltInProfile)
{
    TempFolder temp;
    const auto file = temp.write("mine.nam", textOf(profileJson("LOVE.nam")));
    CobblewortAudioProcessor p;
    setParam(p, "pedalAProfile", 4.0f);
    prepare(p, 48000.0, 512);
    const auto* builtIn = internals(p).pedalActive[0][0].load();

    ASSERT_TRUE(loadCapture(p, 0, file));
    EXPECT_NE(internals(p).pedalActive[0][0].load(), builtIn);
    setParam(p, "pedalAProfile", 4.0f); // the host sends the same value again: nothing changes
    ASSERT_TRUE(p.waitForPendingModelLoads(20000));
    EXPECT_EQ(p.captureName(0), "mine");

    setParam(p, "pedalAProfile", 7.0f); // automation, a preset or the arrows
    ASSERT_TRUE(p.waitForPendingModelLoads(20000));
    EXPECT_TRUE(p.captureName(0).isEmpty());
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 7);

    ASSERT_TRUE(loadCapture(p, 0, file));
    p.useBuiltInProfile(0); // the menu's built-in item for the profile already chosen
    ASSERT_TRUE(p.waitForPendingModelLoads(20000));
    EXPECT_TRUE(p.captureName(0).isEmpty());
    EXPECT_EQ(internals(p).loadedCapture[0].load(), 0u);

    juce::MemoryBlock state;
    p.getStateInformation(state);
    EXPECT_EQ(state.getSize(), 8 + state_blob::textLength(state.getData(), state.getSize()) + 1);
}

TEST(Captures, AFileThatCannotRunLeavesThePedalPlayingWithAMessage)
{
    TempFolder temp;
    auto fatty = profileJson("FATTY.nam");
    const auto fattyText = textOf(fatty);
    auto slow = fatty;
    slow["sample_rate"] = 8000.0;
    // Same weights, dilations far beyond any real model: buffers of some 80 MB.
    auto huge = fatty;
    for (auto& dilation : huge["config"]["layers"][0]["dilations"])
        dilation = 10000;

    struct Case
    {
        const char* what;
        std::function<juce::File()> file;
        const char* message;
    };
    const Case cases[] = {
        {"not JSON", [&] { return temp.write("a.nam", "hello"); }, "Not a capture: "},
        {"truncated", [&] { return temp.write("b.nam", fattyText.substring(0, fattyText.length() / 2)); },
         "Not a capture: "},
        {"an architecture we do not run",
         [&]
         {
             return temp.write(
                 "c.nam", R"({"version":"0.5.4","architecture":"Transformer","config":{},"weights":[]})");
         },
         "unsupported architecture 'Transformer'"},
        {"an unsupported rate", [&] { return temp.write("d.nam", textOf(slow)); },
         "unsupported sample rate 8000 Hz"},
        {"needing more than 16 MB to run", [&] { return temp.write("g.nam", textOf(huge)); },
         "MB to run; at most 16 MB allowed"},
        {"too large to run in real time",
         [&]
         {
             nlohmann::json wide = {{"version", "0.5.4"},
                                    {"architecture", "Linear"},
                                    {"config", {{"receptive_field", 250000}, {"bias", false}}},
                                    {"weights", std::vector<int>(250000, 0)}};
             return temp.write("h.nam", textOf(wide));
         },
         "too large to run in real time (250000 weights)"},
        {"larger than 16 MB",
         [&] { return temp.write("e.nam", juce::String::repeatedString(" ", (16 << 20) + 10)); },
         "larger than 16 MB"},
        {"empty", [&] { return temp.write("f.nam", ""); }, "empty"},
        {"missing", [&] { return temp.dir.getChildFile("nowhere.nam"); }, "not found"},
    };

    CobblewortAudioProcessor p;
    pedalAOnly(p);
    prepare(p, 48000.0, 512);
    const auto* playing = internals(p).pedalActive[0][0].load();
    const auto input = bandLimitedNoise(2, 4800, 48000.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(loadCapture(p, 0, c.file()));
        EXPECT_TRUE(p.pedalMessage(0).text.contains(c.message)) << p.pedalMessage(0).text;
        EXPECT_EQ(internals(p).pedalActive[0][0].load(), playing);
        EXPECT_EQ(internals(p).loadedProfile[0].load(), 0);
        const auto out = rendered(p, input, 512);
        EXPECT_GT(out.getRMSLevel(0, 0, out.getNumSamples()), 0.01f);
    }
}
