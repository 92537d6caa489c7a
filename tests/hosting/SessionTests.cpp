// Saved sessions through the real bundle: damaged and hostile states must change nothing, never
// crash or hang, and a good state afterwards must restore exactly.

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "../../source/StateFraming.h"
#include "HostingSupport.h"

using namespace hosting;

namespace
{
// A hosted instance whose parameters all reached the component, away from their defaults.
std::unique_ptr<juce::AudioPluginInstance> configuredInstance()
{
    auto plugin = load();
    if (plugin == nullptr)
        return nullptr;
    findParameter(*plugin, "Input")->setValueNotifyingHost(0.55f);
    findParameter(*plugin, "Pedal A")->setValueNotifyingHost(4.0f / 19.0f);
    findParameter(*plugin, "B Bypass")->setValueNotifyingHost(0.0f);
    findParameter(*plugin, "Tone")->setValueNotifyingHost(0.3f);
    // Parameter changes reach the component with the next process call.
    plugin->prepareToPlay(44100.0, 256);
    juce::AudioBuffer<float> block(2, 256);
    block.clear();
    juce::MidiBuffer midi;
    plugin->processBlock(block, midi);
    return plugin;
}

std::vector<char> readFixture(const char* name)
{
    juce::MemoryBlock data;
    juce::File(fixturesPath).getChildFile("hostile-states").getChildFile(name).loadFileAsData(data);
    const auto* bytes = static_cast<const char*>(data.getData());
    return {bytes, bytes + data.getSize()};
}

} // namespace

TEST(HostedSessions, NoStrictPrefixOfTheComponentStateChangesIt)
{
    auto plugin = configuredInstance();
    ASSERT_NE(plugin, nullptr);
    const auto before = componentState(*plugin);
    ASSERT_GT(before.size(), 100u);
    for (std::size_t length = 0; length < before.size(); ++length)
    {
        setComponentState(*plugin, before.data(), length);
        ASSERT_EQ(componentState(*plugin), before) << "prefix of " << length << " bytes";
    }
}

TEST(HostedSessions, HostileBlobsChangeNothingAndAGoodOneStillRestores)
{
    auto plugin = configuredInstance();
    ASSERT_NE(plugin, nullptr);
    const auto before = componentState(*plugin);
    juce::MemoryBlock good;
    plugin->getStateInformation(good);

    for (const char* name :
         {"private-data-size-crash.bin", "private-data-hang.bin", "truncated-52-bytes.bin"})
    {
        const auto blob = readFixture(name);
        ASSERT_FALSE(blob.empty()) << name;
        // A guard against hangs, not a speed target: the damaged files once took 56 s.
        const auto started = std::chrono::steady_clock::now();
        plugin->setStateInformation(blob.data(), static_cast<int>(blob.size()));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << name;
        EXPECT_EQ(componentState(*plugin), before) << name;
        EXPECT_TRUE(playsSineFinitely(*plugin, 20)) << name;
    }

    // Hostile component states straight to the component: a private-data size field pointing
    // anywhere, and XML nested deeper than any stack.
    auto state = before;
    for (const std::uint64_t size :
         {std::uint64_t{0xFFFFFFFFFFFFFFF0u}, std::uint64_t{1u} << 40, std::uint64_t{5000}})
    {
        auto damaged = state;
        std::memcpy(damaged.data() + damaged.size() - 15 - 8, &size, 8);
        setComponentState(*plugin, damaged.data(), damaged.size());
        EXPECT_EQ(componentState(*plugin), before);
    }
    std::string deep;
    for (int i = 0; i < 40000; ++i)
        deep += "<PARAMS>";
    const auto deepBlob = state_framing::framed(deep);
    setComponentState(*plugin, deepBlob.data(), deepBlob.size());
    EXPECT_EQ(componentState(*plugin), before);

    // 16 MB of junk is refused too.
    std::vector<char> junk(16 << 20, 'x');
    setComponentState(*plugin, junk.data(), junk.size());
    EXPECT_EQ(componentState(*plugin), before);

    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    fresh->setStateInformation(good.getData(), static_cast<int>(good.getSize()));
    EXPECT_EQ(componentState(*fresh), before);
    EXPECT_EQ(findParameter(*fresh, "Pedal A")->getCurrentValueAsText(), "FATTY");
}

TEST(HostedSessions, JunkInAStateIsNotSavedAgain)
{
    auto plugin = configuredInstance();
    ASSERT_NE(plugin, nullptr);
    const auto before = componentState(*plugin);

    // The component state is our XML blob followed by the wrapper's private data: put junk into
    // the XML (an unknown entry and a 2 MB attribute) and keep the rest as it is.
    const std::uint32_t xmlLength = *reinterpret_cast<const std::uint32_t*>(before.data() + 4);
    auto xml = juce::parseXML(juce::String::fromUTF8(before.data() + 8, static_cast<int>(xmlLength)));
    ASSERT_NE(xml, nullptr);
    xml->createNewChildElement("PARAM")->setAttribute("id", "stowaway");
    xml->setAttribute("ballast", juce::String::repeatedString("y", 2 << 20));
    juce::MemoryBlock ours;
    juce::AudioProcessor::copyXmlToBinary(*xml, ours);
    std::vector<char> damaged(static_cast<const char*>(ours.getData()),
                              static_cast<const char*>(ours.getData()) + ours.getSize());
    damaged.insert(damaged.end(), before.begin() + 8 + xmlLength + 1, before.end());

    setComponentState(*plugin, damaged.data(), damaged.size());
    EXPECT_EQ(componentState(*plugin), before);
}

namespace
{
// The parameter values a component state holds, by ID.
std::map<juce::String, juce::String> valuesIn(const std::vector<char>& state)
{
    std::map<juce::String, juce::String> values;
    const std::uint32_t xmlLength = *reinterpret_cast<const std::uint32_t*>(state.data() + 4);
    if (auto xml = juce::parseXML(juce::String::fromUTF8(state.data() + 8, static_cast<int>(xmlLength))))
        for (const auto* child : xml->getChildIterator())
            values[child->getStringAttribute("id")] = child->getStringAttribute("value");
    return values;
}
} // namespace

TEST(HostedSessions, AForeignDocumentChangesNothingAndOneOfOursOnlyWhatItGives)
{
    auto plugin = configuredInstance();
    ASSERT_NE(plugin, nullptr);
    const auto before = componentState(*plugin);
    const auto beforeValues = valuesIn(before);
    ASSERT_EQ(beforeValues.size(), 14u);

    // The component state with other XML text, the wrapper's own data after it kept.
    const std::uint32_t xmlLength = *reinterpret_cast<const std::uint32_t*>(before.data() + 4);
    const auto withText = [&](const std::string& text)
    {
        auto blob = state_framing::framed(text);
        blob.insert(blob.end(), before.begin() + 8 + xmlLength + 1, before.end());
        return blob;
    };

    for (const std::string foreign : {"<FOO><PARAM id=\"output\" value=\"5\"/></FOO>", "<PARAMS/>",
                                      "<PARAMS><PARAM id=\"output\"/></PARAMS>"})
    {
        const auto blob = withText(foreign);
        setComponentState(*plugin, blob.data(), blob.size());
        EXPECT_EQ(valuesIn(componentState(*plugin)), beforeValues) << foreign;
    }

    // Ours, but giving only the output gain: that changes, every other setting stays.
    const auto partial = withText("<PARAMS><PARAM id=\"output\" value=\"5\"/><PARAM id=\"input\"/></PARAMS>");
    setComponentState(*plugin, partial.data(), partial.size());
    auto expected = beforeValues;
    expected["output"] = "5";
    EXPECT_EQ(valuesIn(componentState(*plugin)), expected);
    EXPECT_NE(beforeValues.at("input").getDoubleValue(), 0.0);
    EXPECT_EQ(beforeValues.at("pedalAProfile").getDoubleValue(), 4.0);
}
