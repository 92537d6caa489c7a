// Every public-format fixture model reproduces the reference implementation's output.

#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "nam/slimmable.h"
#include "test_support.h"

namespace
{
using namespace namtest;

// Runs each row of kFixtures as a test of its own: render loads the model and plays the shared
// input through it, and the test holds the result against the recorded output named in the row.
// The size column both selects the submodel or width and states whether the model must be
// slimmable at all. Slimmable rows are rendered twice, with the size set after and before Reset,
// and both orders must match the same recording.
struct Fixture
{
    const char* model;
    const char* output;
    double size; // < 0: not slimmable
};

// A model file may appear in several rows, but the output name must differ, since the test's name
// is made from it.
const Fixture kFixtures[] = {
    {"standard_wavenet.nam", "standard_wavenet_output_f32le.raw", -1},
    {"linear_rf32_bias.nam", "linear_rf32_bias.output_f32le.raw", -1},
    {"linear_rf600_nobias.nam", "linear_rf600_nobias.output_f32le.raw", -1},
    {"convnet_bn_tanh.nam", "convnet_bn_tanh.output_f32le.raw", -1},
    {"convnet_nobn_tanh.nam", "convnet_nobn_tanh.output_f32le.raw", -1},
    {"lstm_1x8.nam", "lstm_1x8.output_f32le.raw", -1},
    {"lstm_2x12.nam", "lstm_2x12.output_f32le.raw", -1},
    {"slimmable_container_wavenet_c2_c4.nam", "slimmable_container_wavenet_c2_c4.size0.0.output_f32le.raw",
     0.0},
    {"slimmable_container_wavenet_c2_c4.nam", "slimmable_container_wavenet_c2_c4.size1.0.output_f32le.raw",
     1.0},
    {"wavenet_slimmable_c8_c4.nam", "wavenet_slimmable_c8_c4.size0.0.output_f32le.raw", 0.0},
    {"wavenet_slimmable_c8_c4.nam", "wavenet_slimmable_c8_c4.size0.5.output_f32le.raw", 0.5},
    {"wavenet_slimmable_c8_c4.nam", "wavenet_slimmable_c8_c4.size1.0.output_f32le.raw", 1.0},
};

class Conformance : public ::testing::TestWithParam<Fixture>
{
};

// The reference procedure: load, Reset(48000, 64) with prewarm on, pick the size, run blocks of 64.
std::vector<double> render(const Fixture& f, bool sizeBeforeReset)
{
    auto model = nam::get_dsp(readJsonFile(fixturePath(f.model)));
    auto* slim = dynamic_cast<nam::SlimmableModel*>(model.get());
    // A row with a size of 0 or more must load as a slimmable model, and a row with -1 must not.
    EXPECT_EQ(slim != nullptr, f.size >= 0.0);
    if (slim && sizeBeforeReset)
        slim->SetSlimmableSize(f.size);
    model->Reset(48000.0, 64);
    if (slim && !sizeBeforeReset)
        slim->SetSlimmableSize(f.size);
    return run(*model, readFloats(fixturePath("input_f32le.raw")), 64);
}

TEST_P(Conformance, MatchesReferenceOutput)
{
    const ExactTanh exact;
    const Fixture& f = GetParam();
    const auto want = readFloats(fixturePath(f.output));
    // Stops here if the recording is missing or cut short, as the comparisons below need the full
    // length.
    ASSERT_EQ(want.size(), 48000u);
    const auto got = render(f, false);
    EXPECT_LE(maxAbsDiff(got, want), 2e-6);
    EXPECT_LE(esr(got, want), 1e-9);
    EXPECT_GT(rms(want), 1e-3) << "fixture output should not be silent";
    if (f.size >= 0.0)
        EXPECT_LE(maxAbsDiff(render(f, true), want), 2e-6) << "size chosen before Reset";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Conformance, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info)
                         {
                             std::string name = info.param.output;
                             // Cuts before "output" and drops the separator too:
                             // "lstm_1x8.output_f32le.raw" becomes "lstm_1x8".
                             name = name.substr(0, name.find("output") - 1);
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "size0.5" turns into "size0_5".
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
} // namespace
