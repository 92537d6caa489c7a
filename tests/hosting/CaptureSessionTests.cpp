// A user's capture in a session, through the real bundle: the state carries the model itself,
// so a fresh instance on a machine without the file plays it exactly as the one that saved it.

#include <gtest/gtest.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "../../source/StateFraming.h"
#include "HostingSupport.h"

using namespace hosting;

namespace
{
void append32(std::vector<char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void appendText(std::vector<char>& out, const std::string& text)
{
    append32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A session as the plug-in writes one: the parameters' XML blob (with the count of captures) and,
// after its zero byte, the capture section holding the compressed model file for pedal A.
std::vector<char> sessionWithCapture(const std::string& modelFile)
{
    const std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<PARAMS captures="1"><PARAM id="pedalABypass" value="0.0"/>)"
        R"(<PARAM id="pedalAMix" value="1.0"/><PARAM id="gateActive" value="0.0"/></PARAMS>)";
    auto blob = state_framing::framed(xml);

    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream sink(compressed, false);
        juce::GZIPCompressorOutputStream zip(sink);
        zip.write(modelFile.data(), modelFile.size());
    }
    blob.insert(blob.end(), {'G', 'L', 'C', 'P'});
    append32(blob, 1); // version
    append32(blob, 1); // one capture
    append32(blob, 0); // pedal A
    appendText(blob, "Studio Capture");
    appendText(blob, "studio.nam");
    append32(blob, static_cast<std::uint32_t>(modelFile.size()));
    append32(blob, static_cast<std::uint32_t>(compressed.getSize()));
    const auto* z = static_cast<const char*>(compressed.getData());
    blob.insert(blob.end(), z, z + compressed.getSize());
    return blob;
}

// A fresh instance, prepared at 48 kHz for blocks of 256, that has processed nothing yet.
std::unique_ptr<juce::AudioPluginInstance> preparedInstance()
{
    auto plugin = load(48000.0, 256);
    if (plugin != nullptr)
        plugin->prepareToPlay(48000.0, 256);
    return plugin;
}

std::vector<float> play(juce::AudioPluginInstance& plugin)
{
    std::vector<float> out;
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample(c, i, 0.3f * std::sin(0.031f * static_cast<float>(round * 256 + i)));
        plugin.processBlock(block, midi);
        out.insert(out.end(), block.getReadPointer(0), block.getReadPointer(0) + 256);
    }
    return out;
}
} // namespace

TEST(HostedSessions, ACaptureTravelsInTheSessionAndPlaysTheSameInAFreshInstance)
{
    // The standard capture, declared at 44.1 kHz: at a 48 kHz host its pedal then reports the
    // island's delay, which tells the test the loader has installed it.
    juce::MemoryBlock file;
    ASSERT_TRUE(
        juce::File(fixturesPath).getChildFile("nam-conformance/standard_wavenet.nam").loadFileAsData(file));
    auto document = nlohmann::json::parse(static_cast<const char*>(file.getData()),
                                          static_cast<const char*>(file.getData()) + file.getSize());
    document["sample_rate"] = 44100;
    const auto session = sessionWithCapture(document.dump());
    constexpr int captureLatency = 22; // the island's, 44.1 kHz model at a 48 kHz host

    auto first = preparedInstance();
    ASSERT_NE(first, nullptr);
    const auto builtIn = play(*first);
    first = preparedInstance();
    ASSERT_EQ(setComponentState(*first, session.data(), session.size()), Steinberg::kResultOk);
    settleLatency(*first, captureLatency);
    ASSERT_EQ(first->getLatencySamples(), captureLatency);
    const auto captured = play(*first);
    EXPECT_NE(captured, builtIn);
    const auto saved = componentState(*first);

    auto second = preparedInstance();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(setComponentState(*second, saved.data(), saved.size()), Steinberg::kResultOk);
    settleLatency(*second, captureLatency);
    ASSERT_EQ(second->getLatencySamples(), captureLatency);
    EXPECT_EQ(play(*second), captured);
    EXPECT_EQ(componentState(*second), saved);
}
