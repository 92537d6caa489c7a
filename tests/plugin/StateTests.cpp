#include <gtest/gtest.h>

#include "TestHelpers.h"

using testing_support::setParam;

namespace
{
juce::MemoryBlock saveState(CobblewortAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

std::uint32_t readLE32(const juce::MemoryBlock& b, size_t offset)
{
    const auto* d = static_cast<const std::uint8_t*>(b.getData()) + offset;
    return std::uint32_t(d[0]) | std::uint32_t(d[1]) << 8 | std::uint32_t(d[2]) << 16 |
           std::uint32_t(d[3]) << 24;
}
} // namespace

TEST(State, BlobIsMagicLengthSingleLineXmlAndZero)
{
    CobblewortAudioProcessor p;
    const auto blob = saveState(p);
    ASSERT_GT(blob.getSize(), 9u);
    EXPECT_EQ(readLE32(blob, 0), 0x21324356u);
    const auto length = readLE32(blob, 4);
    EXPECT_EQ(length, blob.getSize() - 9);
    EXPECT_EQ(static_cast<const char*>(blob.getData())[blob.getSize() - 1], 0);

    const juce::String text(juce::CharPointer_UTF8(static_cast<const char*>(blob.getData()) + 8), length);
    EXPECT_FALSE(text.containsChar('\n'));
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "PARAMS");

    std::map<juce::String, double> values;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getTagName(), "PARAM");
        values[child->getStringAttribute("id")] = child->getDoubleAttribute("value");
    }
    EXPECT_EQ(values.size(), 14u);
    EXPECT_EQ(values["pedalBProfile"], 9.0); // a choice is stored as its index
    EXPECT_EQ(values["pedalBBypass"], 1.0);
    EXPECT_EQ(values["gateThreshold"], -70.0); // floats in real-world units
    EXPECT_EQ(values["shape"], 1.0);
}

TEST(State, RoundTripRestoresEveryParameter)
{
    CobblewortAudioProcessor a;
    setParam(a, "input", 6.5f);
    setParam(a, "pedalAProfile", 13.0f);
    setParam(a, "pedalBBypass", 0.0f);
    setParam(a, "tone", -42.0f);
    setParam(a, "shape", 2.5f);
    const auto blob = saveState(a);

    CobblewortAudioProcessor b;
    b.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    for (auto* param : a.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*>(param)->paramID;
        EXPECT_FLOAT_EQ(b.parameters.getParameter(id)->getValue(), param->getValue()) << id;
    }
    // Before the first prepare a restore only records what to load.
    EXPECT_EQ(b.requestedProfileA.load(), 13);
    EXPECT_EQ(b.requestedProfileB.load(), 9);
    EXPECT_EQ(b.pendingLoads.load(), 0);
    EXPECT_EQ(b.pedalAActive[0].load(), nullptr);
}

TEST(State, GarbageOrTruncatedBlobsChangeNothing)
{
    CobblewortAudioProcessor source;
    setParam(source, "input", 12.0f);
    const auto good = saveState(source);

    CobblewortAudioProcessor p;
    setParam(p, "input", -3.0f);
    const std::vector<juce::MemoryBlock> bad = {
        juce::MemoryBlock("not a state blob at all", 23),
        juce::MemoryBlock(good.getData(), good.getSize() / 2),
        juce::MemoryBlock(good.getData(), 7),
        juce::MemoryBlock(),
    };
    for (const auto& blob : bad)
    {
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("input")->load(), -3.0f);
    }
}

TEST(State, AnyRootElementIsHandedToTheTree)
{
    CobblewortAudioProcessor p;
    juce::XmlElement xml("SOMETHINGELSE");
    auto* child = xml.createNewChildElement("PARAM");
    child->setAttribute("id", "output");
    child->setAttribute("value", 4.0);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("output")->load(), 4.0f);
}
