// Each built-in profile, loaded by our runtime, must reproduce the output the trainer computed from
// the exported weights (float64, after a prewarm of silence) for a shared 0.5 s guitar excerpt.
// This ties together the exporter's weight order, the file contents and the runtime's arithmetic.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nam/get_dsp.h"

namespace
{
const char* const profileNames[] = {"BOOST", "CLSSC", "DRIVE", "DUEL",  "FATTY", "FULL", "GLASS",
                                    "GNAR",  "GRAY",  "GREEN", "HAMRD", "KENT",  "LINE", "LOVE",
                                    "MOD",   "PREC",  "PUSH",  "SCREM", "SING",  "SPARK"};

// Little-endian float32 samples, as the trainer writes them.
std::vector<double> readSamples(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<double> samples(bytes.size() / 4);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        uint32_t bits = 0;
        for (int b = 3; b >= 0; --b)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[4 * i + b]);
        float value;
        static_assert(sizeof(value) == sizeof(bits));
        std::memcpy(&value, &bits, sizeof(value));
        samples[i] = value;
    }
    return samples;
}

nlohmann::json readJson(const std::string& path)
{
    std::ifstream file(path);
    return nlohmann::json::parse(file);
}

class ProfileRuntime : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ProfileRuntime, MatchesTrainerOutput)
{
    const std::string name = GetParam();
    const auto input = readSamples(std::string(PROFILE_DATA_DIR) + "/excerpt_input.f32");
    const auto expected = readSamples(std::string(PROFILE_DATA_DIR) + "/" + name + ".f32");
    ASSERT_EQ(input.size(), 24000u);
    ASSERT_EQ(expected.size(), input.size());
    // A silent or near-silent stored output would make the comparison meaningless.
    ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 1e-3);

    const auto doc = readJson(std::string(PROFILE_MODEL_DIR) + "/" + name + ".nam");
    auto model = nam::get_dsp(doc);
    ASSERT_NE(model, nullptr);
    EXPECT_DOUBLE_EQ(model->GetExpectedSampleRate(), 48000.0);
    ASSERT_TRUE(model->HasLoudness());
    EXPECT_DOUBLE_EQ(model->GetLoudness(), doc["metadata"]["loudness"].get<double>());

    // Uneven block sizes, processed in place, so that block boundaries fall everywhere.
    constexpr int maxBlock = 1024;
    model->Reset(48000.0, maxBlock);
    std::vector<double> output(input);
    const int blockSizes[] = {1, 37, 480, 1024, 255};
    size_t pos = 0;
    for (int k = 0; pos < output.size(); ++k)
    {
        const int n = static_cast<int>(std::min<size_t>(blockSizes[k % 5], output.size() - pos));
        double* channel = output.data() + pos;
        model->process(&channel, &channel, n);
        pos += static_cast<size_t>(n);
    }

    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < output.size(); ++i)
    {
        const double diff = std::abs(output[i] - expected[i]);
        if (diff > worst)
        {
            worst = diff;
            worstAt = i;
        }
    }
    char worstText[32];
    std::snprintf(worstText, sizeof worstText, "%.3g", worst);
    RecordProperty("max_abs_diff", worstText);
    EXPECT_LE(worst, 1e-4) << name << ": largest difference at sample " << worstAt;
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, ProfileRuntime, ::testing::ValuesIn(profileNames),
                         [](const auto& info) { return std::string(info.param); });
} // namespace
