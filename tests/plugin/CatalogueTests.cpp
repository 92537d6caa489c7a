/*
 * Checks how model documents become playable pedals, from built-in profiles picked by index to
 * JSON text made on the spot. The helpers write small linear models, can wrap them in a container,
 * and build the dumped text, so one impulse through the pedal tells which model was chosen. The
 * fixture registers the model parsers once, before its first test, in a registry the whole process
 * shares.
 */
#include <gtest/gtest.h>

#include <nam/nam.h>

#include "TestHelpers.h"
#include "models/ProfileCatalogue.h"

namespace
{
using nlohmann::json;

// A one-tap linear model: y = gain * x, easy to tell apart by its output.
json linearModel(double gain)
{
    // A receptive field of one without bias takes exactly one weight, the gain; the bad-document
    // test relies on this when it supplies three.
    return {{"version", "0.5.4"},
            {"architecture", "Linear"},
            {"config", {{"receptive_field", 1}, {"bias", false}}},
            {"weights", {gain}},
            {"sample_rate", 48000.0}};
}

json container(const json& submodels)
{
    return {{"version", "0.7.0"},
            {"architecture", "SlimmableContainer"},
            {"config", {{"submodels", submodels}}},
            {"weights", json::array()},
            {"sample_rate", 48000.0},
            {"metadata", {{"loudness", -18.5}}}};
}

// The first output sample of a unit impulse is the gain itself, but only if the output is not
// delayed, so the pedal is built at the model's own 48000 Hz.
double gainOf(ResamplingNAM& pedal)
{
    std::vector<double> in(64, 0.0), out(64, 0.0);
    in[0] = 1.0;
    pedal.process(in.data(), out.data(), 64);
    return out[0];
}

std::unique_ptr<ResamplingNAM> build(const json& document, double rate = 48000.0)
{
    const auto text = document.dump();
    return profiles::buildFromModelText(text.data(), text.size(), rate, 64);
}
} // namespace

class Catalogue : public testing::Test
{
  protected:
    static void SetUpTestSuite() { profiles::registerNamParsers(); }
};

TEST_F(Catalogue, IndicesOutsideTheListGiveNoModel)
{
    EXPECT_EQ(profiles::loadProfileByIndex(-1, 48000.0, 512), nullptr);
    // The 20 is written out, not taken from profiles::count: a list grown past 20 entries would
    // make it a valid index.
    EXPECT_EQ(profiles::loadProfileByIndex(20, 48000.0, 512), nullptr);
}

TEST_F(Catalogue, EveryProfileBuildsPrewarmedAtCommonRates)
{
    for (int index = 0; index < profiles::count; ++index)
        for (const double rate : {44100.0, 48000.0})
        {
            SCOPED_TRACE(testing::Message() << profiles::names[static_cast<size_t>(index)] << " @ " << rate);
            const auto pedal = profiles::loadProfileByIndex(index, rate, 512);
            ASSERT_NE(pedal, nullptr);
            EXPECT_EQ(pedal->getLatency(), quillfen_sound::FixedRateNamIsland::latencyFor(rate));
            EXPECT_TRUE(pedal->HasLoudness());
            EXPECT_GT(pedal->getEncapsulatedModel()->GetPrewarmSamples(), 6000);

            // Prewarmed: silence in gives the settled output at once, not a start-up transient.
            std::vector<double> silence(512, 0.0), first(512), later(512);
            // Sample 500 of the first block is compared with the same place 20 blocks, or 10240
            // samples, later. A model started cold could still be settling at the first reading.
            pedal->process(silence.data(), first.data(), 512);
            for (int k = 0; k < 20; ++k)
                pedal->process(silence.data(), later.data(), 512);
            EXPECT_NEAR(first[500], later[500], 1e-6);
        }
}

TEST_F(Catalogue, ContainerBuildsItsSmallestSubmodel)
{
    // The smallest max_value, 0.25, stands last and the largest in the middle: taking the first
    // entry would give gain 1, taking the largest gain 2.
    const auto doc = container(json::array({{{"max_value", 0.5}, {"model", linearModel(1.0)}},
                                            {{"max_value", 1.0}, {"model", linearModel(2.0)}},
                                            {{"max_value", 0.25}, {"model", linearModel(3.0)}}}));
    const auto chosen = profiles::selectModelObject(doc);
    EXPECT_EQ(chosen["weights"][0], 3.0);
    EXPECT_EQ(chosen["metadata"]["loudness"], -18.5); // carried over from the container

    const auto pedal = build(doc);
    ASSERT_NE(pedal, nullptr);
    EXPECT_DOUBLE_EQ(gainOf(*pedal), 3.0);
    EXPECT_DOUBLE_EQ(pedal->GetLoudness(), -18.5);
}

TEST_F(Catalogue, ContainerEntriesThatDoNotQualifyLeaveTheDocumentWhole)
{
    // The submodel has no rate of its own, so the 48000 in the result can only come from the
    // container.
    auto noRate = linearModel(2.0);
    noRate.erase("sample_rate");
    const auto withRate = container(json::array({{{"max_value", 1.0}, {"model", noRate}}}));
    EXPECT_EQ(profiles::selectModelObject(withRate)["sample_rate"], 48000.0);

    const json whole[] = {
        container(json::array({{{"model", linearModel(1.0)}}})),                        // no max_value
        container(json::array({{{"max_value", "1"}, {"model", linearModel(1.0)}}})),    // not a number
        container(json::array({{{"max_value", 1.0}, {"model", json::array({1, 2})}}})), // model not an object
        container(json::array()),                                                       // no submodels
        linearModel(1.0),                                                               // not a container
    };
    for (const auto& doc : whole)
        EXPECT_EQ(profiles::selectModelObject(doc), doc) << doc.dump();
}

TEST_F(Catalogue, BadDocumentsGiveNoModelAndNeverThrow)
{
    auto numericArchitecture = linearModel(1.0);
    numericArchitecture["architecture"] = 7;
    auto wrongWeights = linearModel(1.0);
    wrongWeights["weights"] = {1.0, 2.0, 3.0};
    const std::string texts[] = {
        numericArchitecture.dump(), wrongWeights.dump(), "{", "[]", "{}", "null", ""};
    // An escaping exception needs no check of its own, because GoogleTest reports it as a failure.
    for (const auto& text : texts)
        EXPECT_EQ(profiles::buildFromModelText(text.data(), text.size(), 44100.0, 256), nullptr) << text;
}

TEST_F(Catalogue, ProcessorsRegisterEveryModelKindBesideTheRuntimesOwnRegistrations)
{
    // The runtime registers its parsers itself; each processor asks again, and neither that nor a
    // second processor may fail on names already there.
    CobblewortAudioProcessor first;
    CobblewortAudioProcessor second;
    auto& registry = nam::ConfigParserRegistry::instance();
    for (const char* name :
         {"Linear", "ConvNet", "LSTM", "WaveNet", "SlimmableWavenet", "SlimmableContainer"})
        EXPECT_TRUE(registry.has(name)) << name;
    // The registry itself refuses a name it already holds, so repeated registration has to be
    // dealt with by whoever asks for it.
    EXPECT_THROW(registry.registerParser("WaveNet", nam::wavenet::create_config), std::runtime_error);
}

TEST_F(Catalogue, EmbeddedFilesAreFoundByExactOriginalName)
{
    // The lookup minds case and the dot; a miss is reported through a null data pointer.
    EXPECT_NE(profiles::findEmbeddedFile("BOOST.nam").data, nullptr);
    EXPECT_EQ(profiles::findEmbeddedFile("boost.nam").data, nullptr);
    EXPECT_EQ(profiles::findEmbeddedFile("BOOST_nam").data, nullptr);
}
