/*
 * Tests how the processor saves its parameters and takes them back. A saved state is a framed
 * piece of XML; the tests inspect its bytes, hand it to a second processor, or damage it before
 * handing it over. The refusal tests move parameters first, restore a bad blob and require the
 * same values afterwards; without that move, a restore that reset the processor to its defaults
 * would go unnoticed. blobOf and state_framing::framed put made-up content in a valid frame, so
 * that the content is what gets judged.
 */
#include <gtest/gtest.h>

#include "StateBlob.h"
#include "StateFraming.h"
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

// Builds the number by shifts, so the host's byte order doesn't matter: bytes 78 56 34 12 give
// 0x12345678. The caller must make sure that four bytes exist from offset on.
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
    // The frame takes nine bytes: four of magic, four of length and a closing zero. Text of 700
    // bytes thus makes a blob of 709 with 700 in its length field.
    ASSERT_GT(blob.getSize(), 9u);
    EXPECT_EQ(readLE32(blob, 0), state_framing::xmlMagic);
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
    // Checked before the lookups, because operator[] inserts 0.0 for an id it can't find. The four
    // values expected below are non-zero, so a missing parameter still fails. An id saved twice
    // counts once here.
    EXPECT_EQ(values.size(), 14u);
    EXPECT_EQ(values["pedalBProfile"], 9.0); // a choice is stored as its index
    EXPECT_EQ(values["pedalBBypass"], 1.0);
    EXPECT_EQ(values["gateThreshold"], -70.0); // floats in real-world units
    EXPECT_EQ(values["shape"], 1.0);
}

TEST(State, RoundTripRestoresEveryParameter)
{
    // Every parameter away from its default, so a setting the restore skipped would show.
    CobblewortAudioProcessor a;
    const std::pair<const char*, float> settings[] = {
        {"input", 6.5f},         {"pedalAProfile", 13.0f}, {"pedalAMix", 0.3f},    {"pedalABypass", 1.0f},
        {"pedalBProfile", 4.0f}, {"pedalBMix", 0.8f},      {"pedalBBypass", 0.0f}, {"gateThreshold", -55.0f},
        {"gateActive", 0.0f},    {"tight", 0.25f},         {"tone", -42.0f},       {"mid", 3.5f},
        {"shape", 2.5f},         {"output", -4.0f}};
    ASSERT_EQ(std::size(settings), a.getParameters().size());
    for (const auto& [id, value] : settings)
    {
        setParam(a, id, value);
        auto* param = a.parameters.getParameter(id);
        // A row equal to the default would prove nothing, because the fresh processor b already
        // starts with that value.
        ASSERT_NE(param->getValue(), param->getDefaultValue()) << id;
    }
    const auto blob = saveState(a);

    CobblewortAudioProcessor b;
    b.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    for (auto* param : a.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*>(param)->paramID;
        EXPECT_FLOAT_EQ(b.parameters.getParameter(id)->getValue(), param->getValue()) << id;
    }
    // Before the first prepare a restore only records what to load.
    EXPECT_EQ(internals(b).requestedProfile[0].load(), 13);
    EXPECT_EQ(internals(b).requestedProfile[1].load(), 4);
    EXPECT_EQ(internals(b).pendingLoads.load(), 0);
    EXPECT_EQ(internals(b).pedalActive[0][0].load(), nullptr);
}

TEST(State, GarbageOrTruncatedBlobsChangeNothing)
{
    CobblewortAudioProcessor source;
    setParam(source, "input", 12.0f);
    const auto good = saveState(source);

    CobblewortAudioProcessor p;
    // Three numbers tell the outcomes apart: 12 would mean that a bad blob was taken, the default
    // 0 that it caused a reset, and -3 that it was ignored.
    setParam(p, "input", -3.0f);
    // In order: no magic at the start, a good header that promises more text than follows, fewer
    // bytes than the eight of the header, and nothing.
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

namespace
{
// A processor whose every parameter differs from its default, and its saved state.
void setAwayFromDefaults(CobblewortAudioProcessor& p)
{
    setParam(p, "input", 3.5f);
    setParam(p, "pedalAProfile", 4.0f);
    setParam(p, "pedalBBypass", 0.0f);
    setParam(p, "tone", -20.0f);
    setParam(p, "output", -2.0f);
}

// Normalised values in parameter order, compared for exact equality: a refused state must leave
// them untouched, not merely close.
std::vector<float> values(CobblewortAudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

// JUCE's own writer adds the frame, so a refusal or a partial restore comes from the XML's
// content.
juce::MemoryBlock blobOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(xml, blob);
    return blob;
}

void restore(CobblewortAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}
} // namespace

TEST(State, NoStrictPrefixOfAGoodBlobChangesAnything)
{
    CobblewortAudioProcessor source;
    setParam(source, "tone", 70.0f);
    const auto good = saveState(source);

    CobblewortAudioProcessor p;
    setAwayFromDefaults(p);
    const auto before = values(p);
    // Runs from no bytes to one short of the full size, so the last prefix lacks just the closing
    // zero and must still be refused.
    for (size_t length = 0; length < good.getSize(); ++length)
    {
        p.setStateInformation(good.getData(), static_cast<int>(length));
        ASSERT_EQ(values(p), before) << "prefix of " << length << " bytes";
    }
    restore(p, good); // the whole blob still restores
    EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("tone")->load(), 70.0f);
    // The source never moved input, so its state carries the default 0, which replaces the 3.5 set
    // in p.
    EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("input")->load(), 0.0f);
}

TEST(State, OnlyWhatThePluginKnowsLivesOnIntoTheNextSave)
{
    CobblewortAudioProcessor reference;
    setParam(reference, "tone", 25.0f);
    const auto normalSize = saveState(reference).getSize();

    CobblewortAudioProcessor source;
    auto xml = source.parameters.copyState().createXml();
    for (auto* child : xml->getChildIterator())
        child->setAttribute("colour", "teal");
    xml->setAttribute("huge", juce::String::repeatedString("x", 10 << 20));
    xml->createNewChildElement("PARAM")->setAttribute("id", "notAParameter");
    xml->createNewChildElement("SOMETHING")->setAttribute("id", "input");
    auto* tone = xml->getChildByAttribute("id", "tone");
    tone->setAttribute("value", 25.0);

    CobblewortAudioProcessor p;
    restore(p, blobOf(*xml));
    EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("tone")->load(), 25.0f);
    const auto next = saveState(p);
    // Both processors differ from the defaults in tone alone, at the same 25, so equal sizes mean
    // that nothing foreign was carried over.
    EXPECT_EQ(next.getSize(), normalSize);
    EXPECT_FALSE(next.toString().contains("colour"));
    EXPECT_FALSE(next.toString().contains("notAParameter"));
    EXPECT_FALSE(next.toString().contains("SOMETHING"));
}

TEST(State, AParameterTheStateDoesNotGiveKeepsItsValue)
{
    // Missing, without a value, or with one that is not a number: the user's setting stays.
    const auto lacking = [](const char* what, juce::XmlElement& xml)
    {
        auto* tone = xml.getChildByAttribute("id", "tone");
        // The first two words name an action; the other strings become the value's text. 1e999 is
        // beyond the range of a double, and "3 dB" starts with a number but isn't one as a whole.
        if (juce::String(what) == "missing")
            xml.removeChildElement(tone, true);
        else if (juce::String(what) == "no value")
            tone->removeAttribute("value");
        else
            tone->setAttribute("value", what);
    };
    for (const char* what :
         {"missing", "no value", "nan", "NaN", "inf", "-inf", "1e999", "", "twelve", "3 dB"})
    {
        CobblewortAudioProcessor p;
        setAwayFromDefaults(p);
        auto xml = p.parameters.copyState().createXml();
        lacking(what, *xml);
        xml->getChildByAttribute("id", "input")->setAttribute("value", 7.0);
        // Set after the XML was taken, so no state holds 55: finding it below means that the
        // restore wrote neither the saved -20 nor a default.
        setParam(p, "tone", 55.0f);
        restore(p, blobOf(*xml));
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("tone")->load(), 55.0f) << what;
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("input")->load(), 7.0f) << what;
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("output")->load(), -2.0f) << what;
    }

    // A state of ours with no parameters at all changes nothing.
    CobblewortAudioProcessor p;
    setAwayFromDefaults(p);
    const auto before = values(p);
    restore(p, blobOf(juce::XmlElement("PARAMS")));
    EXPECT_EQ(values(p), before);
    // The next save still holds every parameter.
    const auto saved = saveState(p);
    const auto xml = state_blob::parse(saved.getData(), saved.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getNumChildElements(), 14);
}

TEST(State, AnotherProgramsDocumentIsRefusedWithoutChange)
{
    CobblewortAudioProcessor p;
    setAwayFromDefaults(p);
    const auto before = values(p);
    // "params" shows that case counts, and "PARAMS2" that a matching beginning isn't enough.
    for (const char* root : {"FOO", "params", "PARAMS2", "VST3PluginState"})
    {
        juce::XmlElement xml(root);
        auto* child = xml.createNewChildElement("PARAM");
        child->setAttribute("id", "output");
        // The entry is valid apart from its root: if it were taken, output would move from -2 to
        // 5.
        child->setAttribute("value", 5.0);
        restore(p, blobOf(xml));
        EXPECT_EQ(values(p), before) << root;
    }
}

TEST(State, DeepNestingAndDamagedTextAreRefusedWithoutParsing)
{
    CobblewortAudioProcessor p;
    setAwayFromDefaults(p);
    const auto before = values(p);
    const auto textBlob = [](const std::string& text)
    {
        // The frame is right for each of these texts, so a refusal comes from the text itself.
        const auto blob = state_framing::framed(text);
        return juce::MemoryBlock(blob.data(), blob.size());
    };
    std::string deep;
    // 40000 opened elements fit in 120000 bytes, yet a parser that recurses once per level could
    // run out of stack on them.
    for (int i = 0; i < 40000; ++i)
        deep += "<a>";
    const std::string cases[] = {
        deep,
        "<PARAMS><PARAM id=\"input\" value=\"3\"/>",                             // never closed
        "<PARAMS><PARAM id=\"input\" value=\"3\"/></PARAMS><x",                  // junk after the root
        "<PARAMS><PARAM id=\"input\" value=\"3/></PARAMS>",                      // unterminated quote
        std::string("<PARAMS>\xff\xfe</PARAMS>"),                                // not UTF-8
        std::string("<PARAMS><PARAM id=\"input\" value=\"3\"/>\0</PARAMS>", 43), // a zero inside
        // A processing instruction begun inside a broken tag and ended inside a later value:
        // the parser would skip to there and never move on again.
        "<PARAMS><PARAM =<?x id=\"?>\"y/></PARAMS>",
        "<PARAMS><PARAM id=\"<!--\"/></PARAMS>", // no '<' in a value either
    };
    for (const auto& text : cases)
    {
        restore(p, textBlob(text));
        ASSERT_EQ(values(p), before) << text.substr(0, 60);
    }
    EXPECT_EQ(state_blob::nestingDepth(deep.data(), deep.size(), 16), -1);
    // PARAMS is level 1 and PARAM level 2. Tags inside the comment and the CDATA section don't
    // count, and the quoted bracket doesn't end its tag; counting the two in the CDATA section
    // would give 3.
    const std::string ok = "<!-- <a><a> --><PARAMS a=\"b>\"><PARAM/><![CDATA[<c><c>]]></PARAMS>";
    EXPECT_EQ(state_blob::nestingDepth(ok.data(), ok.size(), 16), 2);
}
