// The runtime agrees with a naive double-precision reference written from the format's formulas,
// for random models of every architecture, on every kernel set this CPU runs, over three seconds
// of varied input (sweeps, noise, clipped chords, gated bursts).

#include <gtest/gtest.h>

#include "nam/cpu.h"
#include "nam/get_dsp.h"
#include "nam/wavenet.h"
#include "random_models.h"
#include "reference_models.h"
#include "test_support.h"

namespace
{
using namespace namtest;
using nam::wavenet::Path;

// Largest error allowed on a single sample, about -114 dB relative to 1.0.
constexpr double kMaxDiff = 2e-6;
// Built on first use and then shared by the tests: 144000 samples at 48 kHz.
const std::vector<double>& input()
{
    static const std::vector<double> x = variedInput(3 * 48000);
    return x;
}

// Restores the automatically chosen kernel set after a test pinned others.
class KernelSets : public ::testing::Test
{
  protected:
    // Takes the last name in the list as the automatic choice. It also runs after a failed ASSERT,
    // so a pinned set does not leak into later tests.
    void TearDown() override { nam::cpu::use_kernel_set(nam::cpu::available_kernel_sets().back()); }
    std::vector<std::string> sets() const { return nam::cpu::available_kernel_sets(); }
    // Lives as long as the fixture and keeps fast tanh off, because the reference uses std::tanh
    // and an approximation would show up as error.
    ExactTanh exact;
};

// Hands the weights over as float, while the reference reads the same JSON numbers as double.
std::unique_ptr<nam::DSP> buildWaveNet(const json& model, Path path)
{
    return nam::wavenet::build(model["config"], model["weights"].get<std::vector<float>>(), 48000.0, path);
}

const char* pathName(Path p)
{
    return p == Path::Automatic ? "automatic"
                                : (p == Path::GeneralFloat ? "general float" : "general double");
}

TEST_F(KernelSets, ProfileShapeOnFusedAndGeneralPaths)
{
    for (unsigned start : {11u, 12u})
    {
        const json model = profileShapeModel(start);
        // Computed once per model, since the reference depends on neither kernel set nor path. The
        // silence must match the prewarm count checked below, or the two outputs would start from
        // different histories.
        const auto want = ref::wavenet(model, input(), 6347);
        ASSERT_GT(rms(want), 0.05) << "the random model should produce a real signal";
        for (const auto& set : sets())
        {
            // Stops the test if the set cannot be selected; otherwise results would be reported
            // under the wrong name.
            ASSERT_TRUE(nam::cpu::use_kernel_set(set));
            for (Path path : {Path::Automatic, Path::GeneralFloat, Path::GeneralDouble})
            {
                auto m = buildWaveNet(model, path);
                // Shows that the automatic choice really took the fused path, so the comparison
                // covers both implementations.
                EXPECT_EQ(nam::wavenet::uses_fast_path(*m), path == Path::Automatic);
                EXPECT_EQ(m->GetPrewarmSamples(), 6347);
                // The size given here matches the largest block that run passes on. 144000 samples
                // make 281 full blocks and a last one of 128, so a short block is covered too.
                m->Reset(48000.0, 512);
                const auto got = run(*m, input(), 512);
                EXPECT_LE(maxAbsDiff(got, want), kMaxDiff) << set << ", " << pathName(path);
                // The peak limit catches a single bad sample; this one bounds the error energy
                // over the whole signal, at -90 dB.
                EXPECT_LE(esr(got, want), 1e-9) << set << ", " << pathName(path);
            }
        }
    }
}

TEST_F(KernelSets, GatedMultiArrayWaveNet)
{
    // Two arrays, both gated, different kernels; the first array's head feeds the second's.
    const json model = wavenet05Model(
        21, {{4, 3, 3, {1, 2, 4, 8, 16}, true, false, "Tanh"}, {3, 1, 2, {1, 3, 9, 27}, true, true, "Tanh"}});
    // Each array adds (kernel - 1) times the sum of its dilations: 2 * (1+2+4+8+16) + 1 *
    // (1+3+9+27) + 1 = 103.
    const int prewarm = 1 + 2 * 31 + 1 * 40;
    const auto want = ref::wavenet(model, input(), prewarm);
    ASSERT_GT(rms(want), 0.01);
    for (const auto& set : sets())
    {
        ASSERT_TRUE(nam::cpu::use_kernel_set(set));
        for (Path path : {Path::Automatic, Path::GeneralFloat})
        {
            auto m = buildWaveNet(model, path);
            EXPECT_EQ(m->GetPrewarmSamples(), prewarm);
            m->Reset(48000.0, 256);
            EXPECT_LE(maxAbsDiff(run(*m, input(), 256), want), kMaxDiff) << set << ", " << pathName(path);
        }
    }
}

TEST_F(KernelSets, EveryActivation)
{
    const std::vector<double> oneSecond(input().begin(), input().begin() + 48000); // all four sections
    for (const char* act :
         {"Tanh", "Hardtanh", "ReLU", "LeakyReLU", "Sigmoid", "SiLU", "Hardswish", "Softsign"})
    {
        const json model = wavenet05Model(31, {{5, 1, 3, {1, 4, 16}, false, true, act}});
        // Kernel 3 with dilations 1, 4 and 16 looks back 2 * 21 = 42 samples, plus the current
        // one.
        const auto want = ref::wavenet(model, oneSecond, 1 + 42);
        for (const auto& set : sets())
        {
            ASSERT_TRUE(nam::cpu::use_kernel_set(set));
            for (Path path : {Path::GeneralFloat, Path::GeneralDouble})
            {
                auto m = buildWaveNet(model, path);
                m->Reset(48000.0, 128);
                EXPECT_LE(maxAbsDiff(run(*m, oneSecond, 128), want), kMaxDiff)
                    << act << ", " << set << ", " << pathName(path);
            }
        }
    }
}

struct OtherCase
{
    const char* name;
    json model;
    // A plain function pointer is enough because the lambdas below capture nothing; each fixes its
    // own prewarm length.
    std::vector<double> (*reference)(const json&, const std::vector<double>&);
};

TEST_F(KernelSets, LstmConvNetAndLinear)
{
    // The ConvNet prewarm is one plus the sum of the dilations, as the kernel size is 2: 1 + 15 =
    // 16 and 1 + 31 = 32. An LSTM has no finite history, so it gets half a second of silence.
    // Linear needs none.
    const OtherCase cases[] = {
        {"LSTM 1x6", lstmModel(41, 1, 6),
         [](const json& m, const auto& x) { return ref::lstm(m, x, 24000); }},
        {"LSTM 2x10", lstmModel(42, 2, 10),
         [](const json& m, const auto& x) { return ref::lstm(m, x, 24000); }},
        {"ConvNet batchnorm", convnetModel(43, 4, {1, 2, 4, 8}, true, "Tanh"),
         [](const json& m, const auto& x) { return ref::convnet(m, x, 16); }},
        {"ConvNet plain", convnetModel(44, 3, {1, 5, 25}, false, "ReLU"),
         [](const json& m, const auto& x) { return ref::convnet(m, x, 32); }},
        {"Linear 97 taps", linearModel(45, 97, true),
         [](const json& m, const auto& x) { return ref::linear(m, x); }},
        {"Linear 1 tap", linearModel(46, 1, false),
         [](const json& m, const auto& x) { return ref::linear(m, x); }},
    };
    for (const auto& c : cases)
    {
        const auto want = c.reference(c.model, input());
        ASSERT_GT(rms(want), 0.01) << c.name;
        for (const auto& set : sets())
        {
            ASSERT_TRUE(nam::cpu::use_kernel_set(set));
            // Built from the whole model JSON, so choosing the architecture and parsing its config
            // are tested as well.
            auto m = nam::get_dsp(c.model);
            // The block length of 300 is not a power of two, unlike in the WaveNet tests.
            m->Reset(48000.0, 300);
            const auto got = run(*m, input(), 300);
            EXPECT_LE(maxAbsDiff(got, want), kMaxDiff) << c.name << ", " << set;
            EXPECT_LE(esr(got, want), 1e-9) << c.name << ", " << set;
        }
    }
}
} // namespace
