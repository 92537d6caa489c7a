// Bad model files are rejected with an exception whose message says what is wrong, never a crash.
// (The sanitizer build runs these too.)

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "hostile_models.h"
#include "nam/nam.h"
#include "random_models.h"
#include "test_support.h"

namespace
{
using namespace namtest;

// The message of what get_dsp throws, or "" when it builds.
std::string errorOf(const json& model)
{
    try
    {
        // Reset belongs to the check: a model that get_dsp accepts but that cannot be set up
        // counts as an error too.
        nam::get_dsp(model)->Reset(48000.0, 64);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// One way to spoil a model and the words the refusal must contain. The model comes from a
// function, so it is built, and any fixture read, when its test runs and not while the static
// table is set up.
struct BadFile
{
    // Also gives the test its name, so it must stay unique once punctuation has become
    // underscores.
    const char* what;
    std::function<json()> make;
    const char* message; // a part of the expected message
};

// Takes the model by value, so the caller's copy stays whole, and drops the last weight. The list
// must not be empty, or size() - 1 would wrap round.
json withWeightRemoved(json m)
{
    m["weights"].erase(m["weights"].size() - 1);
    return m;
}

// Hands the profile model's first layer array to change, which edits it in place. The rest of the
// model stays good, so the refusal must come from that one edit.
json profileWith(const std::function<void(json& layerArray)>& change)
{
    json m = profileShapeModel(1);
    change(m["config"]["layers"][0]);
    return m;
}

// Each row spoils one thing and leaves the rest valid. With two faults in a row, the message would
// depend on the order in which the loader checks.
const BadFile kBadFiles[] = {
    {"not an object",
     [] {
         return json::array({1, 2});
     },
     "must be a JSON object"},
    {"missing version",
     []
     {
         json m = linearModel(1, 4, true);
         m.erase("version");
         return m;
     },
     "missing key \"version\""},
    {"missing architecture",
     []
     {
         json m = linearModel(1, 4, true);
         m.erase("architecture");
         return m;
     },
     "missing key \"architecture\""},
    {"missing config",
     []
     {
         json m = linearModel(1, 4, true);
         m.erase("config");
         return m;
     },
     "missing key \"config\""},
    {"missing weights",
     []
     {
         json m = linearModel(1, 4, true);
         m.erase("weights");
         return m;
     },
     "missing key \"weights\""},
    {"missing config key",
     []
     {
         json m = linearModel(1, 4, true);
         m["config"].erase("bias");
         return m;
     },
     "missing key \"bias\""},
    {"missing layer array key", [] { return profileWith([](json& a) { a.erase("dilations"); }); },
     "missing key \"dilations\""},
    {"architecture a number",
     []
     {
         json m = linearModel(1, 4, true);
         m["architecture"] = 3;
         return m;
     },
     "\"architecture\" must be a string"},
    {"architecture null",
     []
     {
         json m = linearModel(1, 4, true);
         // A key that is present but null is reported as the wrong type, not as missing.
         m["architecture"] = nullptr;
         return m;
     },
     "\"architecture\" must be a string"},
    {"unknown architecture",
     []
     {
         json m = linearModel(1, 4, true);
         m["architecture"] = "Transformer";
         return m;
     },
     "unsupported architecture 'Transformer'"},
    {"version 0.4.9",
     []
     {
         json m = linearModel(1, 4, true);
         // Just below the accepted range, which starts at 0.5.0; 0.8.0 in the next row is just
         // above it. AcceptsEveryVersionFrom050To07x covers the inside.
         m["version"] = "0.4.9";
         return m;
     },
     "version 0.4.9 is not supported"},
    {"version 0.8.0",
     []
     {
         json m = linearModel(1, 4, true);
         m["version"] = "0.8.0";
         return m;
     },
     "version 0.8.0 is not supported"},
    {"version 1.0.0",
     []
     {
         json m = linearModel(1, 4, true);
         m["version"] = "1.0.0";
         return m;
     },
     "version 1.0.0 is not supported"},
    {"version 0.7",
     []
     {
         json m = linearModel(1, 4, true);
         // Two numbers, four numbers, or a letter among them are all refused for their form,
         // before any question of range.
         m["version"] = "0.7";
         return m;
     },
     "not of the form x.y.z"},
    {"version 0.7.0.1",
     []
     {
         json m = linearModel(1, 4, true);
         m["version"] = "0.7.0.1";
         return m;
     },
     "not of the form x.y.z"},
    {"version 0.7.x",
     []
     {
         json m = linearModel(1, 4, true);
         m["version"] = "0.7.x";
         return m;
     },
     "not of the form x.y.z"},
    {"version a number",
     []
     {
         json m = linearModel(1, 4, true);
         // A JSON number is refused for its type, even though its digits look like a version.
         m["version"] = 0.7;
         return m;
     },
     "must be a string"},
    {"WaveNet weight missing", [] { return withWeightRemoved(profileShapeModel(1)); },
     "WaveNet: expected 1871 weights, got 1870"},
    {"standard WaveNet weight missing", [] { return withWeightRemoved(standardWavenetModel(1)); },
     "WaveNet: expected 13802 weights, got 13801"},
    {"Linear weight extra",
     []
     {
         json m = linearModel(1, 4, true);
         // The model has 4 weights and a bias, 5 in all, so one more makes 6. Too many weights are
         // an error just like too few.
         m["weights"].push_back(0.5);
         return m;
     },
     "Linear: expected 5 weights, got 6"},
    {"ConvNet weight missing",
     [] {
         return withWeightRemoved(convnetModel(1, 4, {1, 2, 4}, true, "Tanh"));
     },
     "ConvNet: expected 128 weights, got 127"},
    {"LSTM weight missing", [] { return withWeightRemoved(lstmModel(1, 1, 8)); },
     "LSTM: expected 345 weights, got 344"},
    {"weight not a number",
     []
     {
         json m = linearModel(1, 4, true);
         // Text that looks like a number is not converted. The message counts weights from 0, so
         // this is the third one.
         m["weights"][2] = "0.1";
         return m;
     },
     "weight 2 is not a number"},
    {"weight beyond float",
     []
     {
         json m = linearModel(1, 4, true);
         // Fits a double but not a float, whose largest value is about 3.4e38; narrowing it would
         // give infinity.
         m["weights"][1] = 1e300;
         return m;
     },
     "weight 1 is not a finite float"},
    {"channels a fraction", [] { return profileWith([](json& a) { a["channels"] = 3.5; }); },
     "\"channels\" must be an integer"},
    {"negative dilation", [] { return profileWith([](json& a) { a["dilations"][3] = -2; }); },
     "dilations\"[3]"},
    {"kernel list too short", [] { return profileWith([](json& a) { a["kernel_sizes"].erase(0); }); },
     "\"kernel_sizes\" lists 22 entries for 23 layers"},
    {"FiLM", [] { return profileWith([](json& a) { a["conv_pre_film"]["active"] = true; }); },
     "FiLM (\"conv_pre_film\")"},
    {"head1x1", [] { return profileWith([](json& a) { a["head1x1"]["active"] = true; }); },
     "head1x1 is not supported"},
    {"grouped input", [] { return profileWith([](json& a) { a["groups_input"] = 3; }); },
     "grouped convolutions (\"groups_input\" = 3)"},
    {"blended gating", [] { return profileWith([](json& a) { a["gating_mode"][0] = "blended"; }); },
     "gating mode \"blended\" is not supported"},
    {"unknown activation",
     [] {
         return profileWith([](json& a) { a["activation"][2] = {{"type", "Swish"}}; });
     },
     "unsupported activation \"Swish\""},
    {"post-stack head",
     []
     {
         json m = profileShapeModel(1);
         m["config"]["head"] = {{"out_channels", 1}};
         return m;
     },
     "post-stack \"head\""},
    {"slimming method",
     [] {
         return profileWith([](json& a) { a["slimmable"] = {{"method", "prune_heads"}}; });
     },
     "method \"prune_heads\" is not supported"},
    {"absurd receptive field",
     [] { return profileWith([](json& a) { a["dilations"] = std::vector<int>(23, 65536); }); },
     "receptive field"},
    {"container not ascending",
     []
     {
         json m = readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"));
         // The first submodel's limit is 0.5 as well, so the two are equal. Equal limits are
         // refused because the second submodel could then not be reached.
         m["config"]["submodels"][1]["max_value"] = 0.5;
         return m;
     },
     "must ascend strictly"},
    {"container ending below 1",
     []
     {
         json m = readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"));
         // Sizes from 0.9 up to 1 would have no submodel whose limit lies above them.
         m["config"]["submodels"][1]["max_value"] = 0.9;
         return m;
     },
     "last \"max_value\" must be at least 1"},
    {"container rates disagree",
     []
     {
         json m = readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"));
         // One submodel now gives another rate than its neighbour, while a container runs at a
         // single rate.
         m["config"]["submodels"][0]["model"]["sample_rate"] = 44100;
         return m;
     },
     "sample rate"},
    {"container inside a container",
     []
     {
         json m = readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"));
         // The JSON assignment takes its right side by value, so a full copy of the container is
         // stored inside it and the value does not refer to itself.
         m["config"]["submodels"][0]["model"] = m;
         return m;
     },
     "container inside a container"},
    {"container submodel bad version",
     []
     {
         json m = readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"));
         // The outer file keeps a good version, so this shows that the version check is applied to
         // submodels too.
         m["config"]["submodels"][1]["model"]["version"] = "0.4.0";
         return m;
     },
     "version 0.4.0 is not supported"},
};

class BadModelFile : public ::testing::TestWithParam<BadFile>
{
};

TEST_P(BadModelFile, IsRejectedWithAClearMessage)
{
    // If the model builds after all, errorOf gives an empty string, which contains none of the
    // expected messages, and the test fails.
    const std::string message = errorOf(GetParam().make());
    EXPECT_NE(message.find(GetParam().message), std::string::npos)
        << "got \"" << message << "\", expected it to contain \"" << GetParam().message << "\"";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadModelFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info)
                         {
                             std::string name = info.param.what;
                             // "version 0.7.x" becomes "version_0_7_x", as GoogleTest allows only
                             // letters, digits and underscores and refuses two equal names.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Files as the plug-in's loader reads a user's file: text, parse_model_text, get_dsp within the
// loader's bounds, Reset for its largest block.
std::string loaderErrorOf(const std::string& text)
{
    try
    {
        nam::DspLoadOptions options;
        // Leaves the silent run out of Reset, so what is tested is loading and setting up within
        // the bounds.
        options.prewarmOnReset = false;
        options.maxMemoryBytes = kLoaderMemoryBytes;
        options.maxBufferSize = kLoaderBlock;
        // The text limits are met in parse_model_text, before get_dsp sees a model. Reset is given
        // the same block size as maxBufferSize, the largest that get_dsp was told to expect.
        nam::get_dsp(nam::parse_model_text(text.data(), text.size()), options)->Reset(48000.0, kLoaderBlock);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "";
}

// Unlike BadFile, this holds raw text, because several cases are not JSON at all or break limits
// that apply while the text is being read.
struct HostileFile
{
    const char* what;
    std::function<std::string()> text;
    // Gets the text because a syntax error names a byte position. For the trailing comma that is
    // the place of the closing brace counted from 1, hence rfind plus 1.
    std::function<std::string(const std::string& text)> message; // a part of the expected message
};

// Marks the messages that do not depend on the text.
std::string fixed(const char* part)
{
    return part;
}

const HostileFile kHostileFiles[] = {
    {"memory bomb WaveNet", [] { return memoryBombWavenet().dump(); },
     [](const std::string&) { return fixed("MB to run; at most 16 MB allowed"); }},
    {"container of 17 submodels", [] { return containerOf(linearModel(1, 4, true), 17).dump(); },
     [](const std::string&)
     { return fixed("SlimmableContainer has 17 submodels; at most 16 are supported"); }},
    {"a million empty objects (some 60 MB once parsed)",
     []
     {
         // Gives 1000001 empty objects in 3000004 bytes. That is far below the 16 MB limit on the
         // file, so the limit on the number of values has to stop it, and has to do so before the
         // top level is found to be a list.
         std::string text = "[";
         for (int i = 0; i < 1000000; ++i)
             text += "{},";
         return text + "{}]";
     },
     [](const std::string&) { return fixed("more than 65536 lists, objects and strings"); }},
    {"JSON nested 100000 deep", [] { return nestedText(100000); },
     [](const std::string&) { return fixed("nesting deeper than 64 levels"); }},
    {"model with a value nested 65 deep",
     []
     {
         json m = linearModel(1, 4, true);
         // 63 levels under the model and its metadata make 65, the smallest depth that is refused.
         // The test with 62 shows that 64 still loads.
         m["metadata"]["deep"] = json::parse(nestedText(63)); // below the model and "metadata"
         return m.dump();
     },
     [](const std::string&) { return fixed("nesting deeper than 64 levels"); }},
    {"file over 16 MB",
     []
     {
         std::string text = linearModel(1, 4, true).dump();
         // Pads with spaces to 16777217 bytes, one over the limit. Spaces after the JSON are
         // allowed, so the size is the one thing wrong with this file.
         return text + std::string((std::size_t{16} << 20) + 1 - text.size(), ' ');
     },
     [](const std::string&) { return fixed("file is larger than 16 MB"); }},
    {"empty file", [] { return std::string(); }, [](const std::string&) { return fixed("file is empty"); }},
    {"truncated JSON",
     []
     {
         const std::string text = standardWavenetModel(1).dump();
         // Cutting at half leaves lists and objects open, so the reader runs into the end and the
         // reported byte is the length of the text.
         return text.substr(0, text.size() / 2);
     },
     [](const std::string& text)
     { return "not JSON (syntax error at byte " + std::to_string(text.size()) + ")"; }},
    {"trailing comma", [] { return std::string(R"({"version": "0.7.0", "weights": [1, 2],})"); },
     [](const std::string& text)
     { return "not JSON (syntax error at byte " + std::to_string(text.rfind('}') + 1) + ")"; }},
    {"number beyond double", [] { return std::string(R"({"version": "0.7.0", "weights": [1e400]})"); },
     [](const std::string&) { return fixed("not JSON (a number is out of range)"); }},
    {"unknown architecture",
     []
     {
         json m = linearModel(1, 4, true);
         m["architecture"] = "Transformer";
         return m.dump();
     },
     [](const std::string&) { return fixed("unsupported architecture 'Transformer'"); }},
    {"architecture name of 100000 characters over many lines",
     []
     {
         json m = linearModel(1, 4, true);
         // The name has a line break and is far too long for a message. The break must come out as
         // a question mark and the tail must be cut, or the one-line and 120-character checks
         // would fail.
         m["architecture"] = "Trans\nformer" + std::string(100000, 'x');
         return m.dump();
     },
     [](const std::string&) { return fixed("unsupported architecture 'Trans?formerxxx"); }},
    {"nested list for a channel count",
     []
     {
         json m = profileShapeModel(1);
         // With the model, config, layer list and layer above it, the value reaches 54 levels,
         // which is under 64. So the nesting limit stays quiet and the type check answers, saying
         // "a list" without printing the contents.
         m["config"]["layers"][0]["channels"] = json::parse(nestedText(50));
         return m.dump();
     },
     [](const std::string&) { return fixed("\"channels\" must be an integer, got a list"); }},
    {"long string for a version",
     []
     {
         json m = linearModel(1, 4, true);
         // Has no dots, so the form is wrong. The message must not repeat all 100000 digits.
         m["version"] = std::string(100000, '7');
         return m.dump();
     },
     [](const std::string&) { return fixed("is not of the form x.y.z"); }},
};

class HostileModelFile : public ::testing::TestWithParam<HostileFile>
{
};

TEST_P(HostileModelFile, IsRefusedWithAShortOneLineMessage)
{
    // Built once and used twice, since the expected message may be worked out from the very text
    // that is loaded.
    const std::string text = GetParam().text();
    const std::string expected = GetParam().message(text);
    const std::string message = loaderErrorOf(text);
    EXPECT_NE(message.find(expected), std::string::npos)
        << "got \"" << message << "\", expected it to contain \"" << expected << "\"";
    // An empty message would pass this check and the next, but it has already failed the search
    // above.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_LE(message.size(), 120u) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileModelFile, ::testing::ValuesIn(kHostileFiles),
                         [](const ::testing::TestParamInfo<HostileFile>& info)
                         {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(LoaderBounds, RealModelsLoadWithinThem)
{
    std::vector<std::string> texts;
    for (const char* name : {"standard_wavenet.nam", "linear_rf32_bias.nam", "linear_rf600_nobias.nam",
                             "convnet_bn_tanh.nam", "convnet_nobn_tanh.nam", "lstm_1x8.nam", "lstm_2x12.nam",
                             "slimmable_container_wavenet_c2_c4.nam", "wavenet_slimmable_c8_c4.nam"})
        texts.push_back(readJsonFile(fixturePath(name)).dump());
    // Adds generated models to the fixtures, among them a two-layer LSTM of size 32 and a ConvNet
    // with ten dilations up to 512, so the bounds are tried on larger models as well.
    for (const json& m : {profileShapeModel(1), standardWavenetModel(2), lstmModel(3, 2, 32),
                          convnetModel(4, 16, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}, true, "Tanh")})
        texts.push_back(m.dump());
    // The start of the text is enough to tell which model failed; the whole of it would flood the
    // log with weights.
    for (const auto& text : texts)
        EXPECT_EQ(loaderErrorOf(text), "") << text.substr(0, 200);
}

TEST(LoaderBounds, WeightsReadStraightIntoFloatsBuildTheSameModel)
{
    // The same file through the text reader (weights as floats) and through JSON's own parser
    // (weights as numbers) must run the same, to the bit.
    std::vector<json> models = {standardWavenetModel(2), lstmModel(3, 2, 8), linearModel(6, 600, true),
                                readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"))};
    json integers = linearModel(7, 8, true);
    // Nine values for 8 weights and a bias. They are written without a decimal point, so JSON's
    // own parser stores them as integers, and the text reader must turn them into the same floats.
    integers["weights"] = {1, -2, 3, 0, 5, 6, -7, 8, 9}; // whole numbers are weights too
    models.push_back(integers);
    // 700 samples are more than the 600 weights of the Linear model, so each of its weights meets
    // real input by the end. Blocks of 256 leave a last one of 188.
    std::vector<double> input(700);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4 * std::sin(0.05 * static_cast<double>(i));
    for (const auto& model : models)
    {
        const std::string text = model.dump();
        const json read = nam::parse_model_text(text.data(), text.size());
        // Confirms that the weights were packed as floats. Otherwise both models would be built
        // from plain numbers and their agreement would prove nothing.
        ASSERT_TRUE(read["weights"].is_binary()) << text.substr(0, 80);
        // weight_count has to understand both forms, the packed floats and the list of numbers.
        EXPECT_EQ(nam::weight_count(read["weights"]), nam::weight_count(model["weights"]));
        auto fromText = nam::get_dsp(read, {false});
        auto fromJson = nam::get_dsp(model, {false});
        fromText->Reset(48000.0, 256);
        fromJson->Reset(48000.0, 256);
        // Compares the vectors for equality with no tolerance, so rounding a weight differently in
        // either reader would show up.
        EXPECT_EQ(run(*fromText, input, 256), run(*fromJson, input, 256)) << text.substr(0, 80);
    }
}

TEST(LoaderBounds, WeightsThatAreNotFloatsAreNamedAsBefore)
{
    // Puts the weights into the file as raw text, so they go through the text reader. The model
    // around them is valid and wants exactly 2 weights.
    const auto errorFromText = [](const std::string& weights)
    {
        const std::string text = R"({"version": "0.7.0", "architecture": "Linear",
            "config": {"receptive_field": 2, "bias": false}, "weights": )" +
                                 weights + "}";
        try
        {
            (void)nam::get_dsp(nam::parse_model_text(text.data(), text.size()));
        }
        catch (const std::exception& e)
        {
            return std::string(e.what());
        }
        // Returned when nothing was thrown; it matches none of the messages expected below.
        return std::string();
    };
    // These lists cannot be packed as floats, yet the error must still name the position, counted
    // from 0, and the value found there.
    EXPECT_EQ(errorFromText("[1, \"x\"]"), "model weight 1 is not a number: \"x\"");
    EXPECT_EQ(errorFromText("[1, [2]]"), "model weight 1 is not a number: a list");
    EXPECT_EQ(errorFromText("[null]"), "model weight 0 is not a number: null");
    EXPECT_EQ(errorFromText("[0, 1e300]"), "model weight 1 is not a finite float: 1e+300");
    // All three are good floats, so they pass the reader and the count is what the Linear model
    // refuses.
    EXPECT_EQ(errorFromText("[1, 2, 3]"), "Linear: expected 2 weights, got 3");
    EXPECT_EQ(errorFromText("{}"), "model \"weights\" must be a list of numbers");
}

TEST(LoaderBounds, NestingOf64LevelsLoadsWhateverBracketsStringsHold)
{
    json m = linearModel(1, 4, true);
    // Brackets inside a string are text and add no depth. The dumped file has the quotes and the
    // backslash escaped, so the reader must follow escapes to find where the string ends.
    m["metadata"]["name"] = "brackets [[[[ in a \"quoted\" \\ name {{{{";
    // 62 levels plus the model and its metadata make exactly 64, the deepest that loads.
    m["metadata"]["deep"] = json::parse(nestedText(62));
    EXPECT_EQ(loaderErrorOf(m.dump()), "");
}

TEST(ModelFile, MalformedJsonTextThrowsAParseError)
{
    // json::parse throws before get_dsp is called, so the plain parser reports broken text with
    // its own exception type. The cases include empty text and a literal cut short.
    for (const char* text : {"", "{", "{\"version\": \"0.7.0\",}", "[1, 2", "nul"})
        EXPECT_THROW((void)nam::get_dsp(json::parse(text)), json::parse_error) << text;
}

TEST(ModelFile, AcceptsEveryVersionFrom050To07x)
{
    // Holds both ends of the range. The last part is a number and not one digit, as 0.7.12 shows.
    for (const char* version : {"0.5.0", "0.5.4", "0.6.1", "0.7.0", "0.7.1", "0.7.12"})
    {
        json m = linearModel(1, 4, true);
        m["version"] = version;
        EXPECT_EQ(errorOf(m), "") << version;
    }
}
} // namespace
