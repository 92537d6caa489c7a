/*
 * Pins down what a host or a saved session relies on: parameter order, IDs, ranges, texts and
 * defaults, profile numbering, channel layouts and the plug-in's identity. Most tests hold their
 * expectations in a table and loop over it, looking a parameter up by ID, casting it to its JUCE
 * type and comparing. Tests that need a processor build a new one and never prepare it, so the
 * values they see are those set at construction.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "TestHelpers.h"

namespace
{
// Values are in the parameter's own units, not the normalised 0 to 1 that a host sends.
struct FloatRow
{
    const char* id;
    const char* name;
    float min, max, interval, defaultValue;
    const char* label;
};

// Labels are empty where the value's text already carries its unit, as in "+3.5 dB". Tone, mid and
// shape show a bare number and leave the unit to the label.
const FloatRow floatRows[] = {
    {"input", "Input", -24.0f, 24.0f, 0.01f, 0.0f, ""},
    {"pedalAMix", "A Mix", 0.0f, 1.0f, 0.0001f, 0.5f, ""},
    {"pedalBMix", "B Mix", 0.0f, 1.0f, 0.0001f, 0.5f, ""},
    {"gateThreshold", "Gate Thresh", -100.0f, 0.0f, 0.01f, -70.0f, ""},
    {"tight", "Tight", 0.0f, 0.6f, 0.0001f, 0.0f, ""},
    {"tone", "Tone", -100.0f, 100.0f, 0.1f, 0.0f, "%"},
    {"mid", "Mid", -8.0f, 8.0f, 0.01f, 0.0f, "dB"},
    {"shape", "Shape", 0.35f, 4.0f, 0.001f, 1.0f, "Q"},
    {"output", "Output", -12.0f, 12.0f, 0.01f, 0.0f, ""},
};
} // namespace

TEST(Parameters, OrderIdsAndVersionHints)
{
    CobblewortAudioProcessor p;
    const juce::StringArray expected{"input",         "pedalAProfile", "pedalAMix",    "pedalABypass",
                                     "pedalBProfile", "pedalBMix",     "pedalBBypass", "gateThreshold",
                                     "gateActive",    "tight",         "tone",         "mid",
                                     "shape",         "output"};
    const auto& params = p.getParameters();
    // This has to stop the test on a mismatch, because the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(params.size(), expected.size());
    for (int i = 0; i < params.size(); ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(params[i]);
        ASSERT_NE(withId, nullptr);
        // Position matters as well as the ID: a host that addresses parameters by index would
        // drive the wrong control after a reordering.
        EXPECT_EQ(withId->paramID, expected[i]);
        EXPECT_EQ(withId->getVersionHint(), 1);
        EXPECT_TRUE(withId->isAutomatable());
        EXPECT_FALSE(withId->isMetaParameter());
    }
}

TEST(Parameters, FloatRangesDefaultsAndLabels)
{
    CobblewortAudioProcessor p;
    for (const auto& row : floatRows)
    {
        SCOPED_TRACE(row.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*>(p.parameters.getParameter(row.id));
        ASSERT_NE(param, nullptr);
        // The argument is a maximum length, well above the longest name, so nothing is cut off.
        EXPECT_EQ(param->getName(100), row.name);
        EXPECT_FLOAT_EQ(param->range.start, row.min);
        EXPECT_FLOAT_EQ(param->range.end, row.max);
        EXPECT_FLOAT_EQ(param->range.interval, row.interval);
        EXPECT_FALSE(param->range.symmetricSkew);
        EXPECT_FLOAT_EQ(param->get(), row.defaultValue);
        EXPECT_EQ(param->getLabel(), row.label);
    }
}

// The host's text for a value reads in the parameter's unit, and each text a user may type (the
// shown one first) sets that value again.
TEST(Parameters, HostTextReadsInRealUnitsAndIsAcceptedBack)
{
    CobblewortAudioProcessor p;
    // Some typed texts lie outside the range on purpose and must land on its nearest end: "-100
    // dB" gives -24, "250 %" gives 1.0, "2 kHz" gives 0.6 and "0.1" gives 0.35. Tight is stored in
    // kHz but shown in Hz, so 0.096 reads "96 Hz".
    const struct
    {
        const char* id;
        float value;
        const char* shown;
        std::vector<const char*> typed;
    } rows[] = {
        {"input", 3.5f, "+3.5 dB", {"3.5", "+3.5dB", " 3.5 db"}},
        {"input", -24.0f, "-24.0 dB", {"-24", "-inf dB", "-100 dB"}},
        {"input", 0.0f, "0.0 dB", {"0", "-0.01 dB"}},
        {"output", -6.25f, "-6.3 dB", {"-6.25 dB"}},
        {"gateThreshold", -70.0f, "-70.0 dB", {"-70"}},
        {"pedalAMix", 0.34f, "34 %", {"34", "34%", "34.0 %"}},
        {"pedalBMix", 1.0f, "100 %", {"100", "250 %"}},
        {"tight", 0.0f, "Off", {"off", "0 Hz", "0"}},
        {"tight", 0.096f, "96 Hz", {"96", "96hz", "0.096 kHz", "0.096kHz"}},
        {"tight", 0.6f, "600 Hz", {"600", "0.6 kHz", "2 kHz"}},
        {"tone", -20.0f, "-20", {"-20 %", "-20%"}},
        {"tone", 34.0f, "+34", {"34", "34 %"}},
        {"mid", 2.0f, "+2.0", {"2", "+2 dB"}},
        {"mid", 0.0f, "0.0", {"0 dB"}},
        {"shape", 1.0f, "1.00", {"1", "1.00 Q", "1Q"}},
        {"shape", 0.35f, "0.35", {"0.35 Q", "0.1"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.id) + " " + row.shown);
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(p.parameters.getParameter(row.id));
        ASSERT_NE(param, nullptr);
        // The text functions work on normalised values, so each check converts on the way in and
        // again on the way out.
        const float normalised = param->convertTo0to1(row.value);
        EXPECT_EQ(param->getText(normalised, 0), row.shown);
        // Shown text is rounded, so it cannot always return the exact value: -6.25 is shown as
        // "-6.3", which is 0.05 off and just inside the tolerance.
        EXPECT_NEAR(param->convertFrom0to1(param->getValueForText(row.shown)), row.value, 0.051f);
        for (const char* text : row.typed)
            EXPECT_NEAR(param->convertFrom0to1(param->getValueForText(text)), row.value, 0.051f) << text;
    }
    // A host short of room gets the number first.
    auto* input = p.parameters.getParameter("input");
    // The full text "+3.5 dB" has seven characters. With a limit of six the space goes, and the
    // unit still fits.
    EXPECT_EQ(input->getText(input->convertTo0to1(3.5f), 6), "+3.5dB");
}

TEST(Parameters, ChoicesAndSwitchesDefaults)
{
    CobblewortAudioProcessor p;
    auto* a = dynamic_cast<juce::AudioParameterChoice*>(p.parameters.getParameter("pedalAProfile"));
    auto* b = dynamic_cast<juce::AudioParameterChoice*>(p.parameters.getParameter("pedalBProfile"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getName(100), "Pedal A");
    EXPECT_EQ(b->getName(100), "Pedal B");
    EXPECT_EQ(a->choices, CobblewortAudioProcessor::getProfileNames());
    EXPECT_EQ(a->getIndex(), 0);
    // The index and the name checked below must agree with the catalogue order, where GREEN is the
    // tenth entry.
    EXPECT_EQ(b->getIndex(), 9);
    EXPECT_EQ(a->getCurrentChoiceName(), "BOOST");
    EXPECT_EQ(b->getCurrentChoiceName(), "GREEN");

    // A true bypass means the pedal is out of the signal, so by default pedal A plays and pedal B
    // does not.
    const struct
    {
        const char* id;
        const char* name;
        bool on;
    } switches[] = {{"pedalABypass", "A Bypass", false},
                    {"pedalBBypass", "B Bypass", true},
                    {"gateActive", "Gate On", true}};
    for (const auto& s : switches)
    {
        auto* param = dynamic_cast<juce::AudioParameterBool*>(p.parameters.getParameter(s.id));
        ASSERT_NE(param, nullptr) << s.id;
        EXPECT_EQ(param->getName(100), s.name);
        EXPECT_EQ(param->get(), s.on) << s.id;
    }
}

TEST(Parameters, ProfileNamesInCatalogueOrder)
{
    // A choice parameter's value is an index into this list, so inserting or moving a name would
    // make existing sessions select a different profile.
    const juce::StringArray expected{"BOOST", "CLSSC", "DRIVE", "DUEL",  "FATTY", "FULL", "GLASS",
                                     "GNAR",  "GRAY",  "GREEN", "HAMRD", "KENT",  "LINE", "LOVE",
                                     "MOD",   "PREC",  "PUSH",  "SCREM", "SING",  "SPARK"};
    EXPECT_EQ(CobblewortAudioProcessor::getProfileNames(), expected);
}

TEST(Parameters, ShapeSkewPutsQOneAtMidTravel)
{
    CobblewortAudioProcessor p;
    auto* shape = dynamic_cast<juce::AudioParameterFloat*>(p.parameters.getParameter("shape"));
    ASSERT_NE(shape, nullptr);
    // JUCE maps a position p to start + length * p^(1/skew). At half travel 0.5^(1/0.4017) is
    // 0.178, and 0.35 + 3.65 * 0.178 gives 1.0.
    EXPECT_NEAR(shape->range.skew, 0.40170565f, 1e-7f);
    EXPECT_NEAR(shape->convertFrom0to1(0.5f), 1.0f, 1e-3f);
}

// The tie at 4.5 must go up to 5, where rounding to even would give 4. NaN, infinities and 1e30
// have no int value, so they must be dealt with before any conversion to an integer.
TEST(Parameters, ProfileIndexRoundsHalfUp)
{
    const struct
    {
        float raw;
        int index;
    } cases[] = {{0.0f, 0},
                 {4.49f, 4},
                 {4.5f, 5},
                 {18.6f, 19},
                 {19.0f, 19},
                 // What a damaged session or host can leave in the slot lands on a valid index.
                 {-3.0f, 0},
                 {1.0e30f, 19},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 19},
                 {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CobblewortAudioProcessor::profileIndexFromRaw(c.raw), c.index) << c.raw;
}

TEST(Parameters, IdentityAndProgramInterface)
{
    CobblewortAudioProcessor p;
    EXPECT_EQ(p.getName(), "GRITLANTERN");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    // Presets are not offered as host programs: there is one program, index 0, with an empty name.
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_TRUE(p.getProgramName(0).isEmpty());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getThreadName(), "Gritlantern A2 model loader");
    // The loader thread must already run after construction, before any call to prepareToPlay.
    EXPECT_TRUE(p.isThreadRunning());
}

TEST(Parameters, OnlyMatchingMonoOrStereoLayoutsAreAccepted)
{
    using juce::AudioChannelSet;
    CobblewortAudioProcessor p;
    // Matching sides are not enough: 5.1 to 5.1 and disabled to disabled are equal pairs and are
    // still refused.
    const struct
    {
        AudioChannelSet in, out;
        bool ok;
    } cases[] = {
        {AudioChannelSet::mono(), AudioChannelSet::mono(), true},
        {AudioChannelSet::stereo(), AudioChannelSet::stereo(), true},
        {AudioChannelSet::mono(), AudioChannelSet::stereo(), false},
        {AudioChannelSet::stereo(), AudioChannelSet::mono(), false},
        {AudioChannelSet::create5point1(), AudioChannelSet::create5point1(), false},
        {AudioChannelSet::disabled(), AudioChannelSet::disabled(), false},
        {AudioChannelSet::disabled(), AudioChannelSet::stereo(), false},
    };
    for (const auto& c : cases)
    {
        // The layout is only asked about, never applied, so one processor can serve all the cases.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
