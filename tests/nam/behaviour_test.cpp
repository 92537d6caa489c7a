// Processing invariants and the runtime's interface: block size and in-place independence,
// prewarm, fast tanh, metadata, the registry, and slimmable size selection.

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "kernels/kernels.h"
#include "nam/nam.h"
#include "random_models.h"
#include "test_support.h"

namespace
{
using namespace namtest;

// Builds models from JSON with nam::get_dsp, runs them, and compares their output with each
// other's, with recorded output or with figures written in the tests. The two Processing tests
// loop over everyKind and feed each model shortInput, so a kind added to that list is covered by
// both. A run moves a model's history on, so Reset has to come before any run that is to be
// compared from the start. Which tanh a model uses is settled when it is built, through a shared
// switch, so the tests that run models hold an ExactTanh from their first line.
struct Named
{
    const char* name;
    json model;
};

// One model of every kind the runtime builds: fused float, general float, general double,
// LSTM, ConvNet, Linear, slimmable WaveNet and container.
std::vector<Named> everyKind()
{
    json container = readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"));
    // The words in brackets are labels and nothing checks them here. That the profile shape really
    // takes the fast path is tested by FastPathChosenForTheProfileShapeOnly.
    return {
        {"profile shape (fused)", profileShapeModel(5)},
        {"standard 0.5 (general float)", standardWavenetModel(6)},
        {"gated two-array (general double)", wavenet05Model(7, {{4, 2, 3, {1, 2, 4}, true, false, "Tanh"},
                                                                {2, 1, 3, {1, 3}, false, true, "Sigmoid"}})},
        {"LSTM", lstmModel(8, 2, 6)},
        {"ConvNet", convnetModel(9, 3, {1, 2, 4}, true, "Tanh")},
        {"Linear", linearModel(10, 33, true)},
        {"slimmable WaveNet", readJsonFile(fixturePath("wavenet_slimmable_c8_c4.nam"))},
        {"container", container}};
}

std::vector<double> shortInput()
{
    // Has to give the same samples on every call: the tests ask for the input afresh for each run
    // and then demand a difference of 0.0 between runs.
    return variedInput(12000, 3);
}

TEST(Processing, OutputDoesNotDependOnBlockSizeOrInPlace)
{
    // Stands before the first get_dsp because a model keeps the tanh it was built with. The fast
    // form is held to 1e-6 between its block and scalar versions, which is looser than the
    // equality demanded below.
    const ExactTanh exact;
    for (const auto& kind : everyKind())
    {
        auto reference = nam::get_dsp(kind.model);
        reference->Reset(48000.0, 64);
        const auto want = run(*reference, shortInput(), 64);
        // 7 does not divide the 12000 samples: 1714 blocks leave 2 over, so a short last block is
        // covered too. 4096 leaves one of 3808. 64 repeats the reference size and so shows that a
        // second model built from the same JSON gives the same output.
        for (int block : {1, 7, 64, 4096})
        {
            auto m = nam::get_dsp(kind.model);
            m->Reset(48000.0, block);
            EXPECT_EQ(maxAbsDiff(run(*m, shortInput(), block), want), 0.0)
                << kind.name << ", block " << block;
            // The same model goes on to the in-place run, so Reset must clear the history the
            // first run left. That holds for Linear as well, whose prewarm length is 0 and so
            // cannot push old samples out.
            m->Reset(48000.0, block);
            EXPECT_EQ(maxAbsDiff(runInPlace(*m, shortInput(), block), want), 0.0)
                << kind.name << ", in place, block " << block;
        }
        // Blocks longer than the size given to Reset are split internally.
        auto small = nam::get_dsp(kind.model);
        // Blocks of 1000 against a maximum of 16 make 62 full pieces and one of 8, so the split
        // has to cope with a remainder.
        small->Reset(48000.0, 16);
        EXPECT_EQ(maxAbsDiff(run(*small, shortInput(), 1000), want), 0.0)
            << kind.name << ", blocks over the maximum";
    }
}

TEST(Processing, PrewarmGivesTheStateSilenceGives)
{
    const ExactTanh exact;
    for (const auto& kind : everyKind())
    {
        auto warmed = nam::get_dsp(kind.model);
        warmed->Reset(48000.0, 256); // prewarm on reset is the default
        const auto want = run(*warmed, shortInput(), 256);

        // The false turns off prewarm on Reset, so this model starts cold and the test can feed it
        // the silence by hand.
        auto plain = nam::get_dsp(kind.model, {false});
        plain->Reset(48000.0, 256);
        // Kept for the last check of the loop, which shows that a cold start differs from a
        // prewarmed one.
        const auto cold = run(*plain, shortInput(), 256);
        // Drops the history of the cold run, so that the silence below is all the model has heard.
        plain->Reset(48000.0, 256);
        // Exactly as many zeros as the model says it needs. For Linear that is none, and the model
        // is compared straight after Reset.
        std::vector<double> silence(static_cast<std::size_t>(plain->GetPrewarmSamples()), 0.0);
        // The output is thrown away; the run matters for the state it leaves in the model.
        run(*plain, silence, 256);
        EXPECT_LE(maxAbsDiff(run(*plain, shortInput(), 256), want), 1e-6) << kind.name;

        // From a used state, prewarm() settles the model again (Linear's prewarm length is 0 by
        // the format, so it keeps its history).
        if (warmed->GetPrewarmSamples() > 0)
        {
            // Fills the history with signal, so that prewarm() has something to settle.
            run(*warmed, shortInput(), 256);
            warmed->prewarm();
            EXPECT_LE(maxAbsDiff(run(*warmed, shortInput(), 256), want), 1e-6) << kind.name << ", after use";
        }

        // Guards the comparisons above against passing for the wrong reason: if prewarm did
        // nothing, cold and warm output would agree and those checks would show little. Models
        // that need at most one sample are left out.
        if (plain->GetPrewarmSamples() > 1)
            EXPECT_GT(maxAbsDiff(cold, want), 1e-4) << kind.name << ": prewarm should matter for this model";
    }
}

TEST(FastTanh, WithinToleranceOfTanhEverywhere)
{
    double worst = 0.0;
    // 800001 points from -40 to 40 in steps of 0.0001, well into the flat ends of the curve on
    // both sides.
    for (int i = -400000; i <= 400000; ++i)
    {
        const float x = static_cast<float>(i) * 1e-4f;
        worst = std::max(worst, std::fabs(double(nam::activations::fast_tanh(x)) - std::tanh(double(x))));
    }
    EXPECT_LE(worst, 5e-4);
    EXPECT_GT(worst, 1e-5) << "the approximation, not tanh itself";
    // Squaring 1e30 already passes float's largest value of about 3.4e38, so a formula that did
    // not bound x could end in infinity or NaN. A NaN result fails EXPECT_NEAR as well.
    for (float x : {1e30f, -1e30f, 3e38f, INFINITY, -INFINITY})
        EXPECT_NEAR(nam::activations::fast_tanh(x), x > 0 ? 1.0 : -1.0, 5e-4) << x;

    // The block kernels of every set agree with the scalar form.
    std::vector<float> xs, want;
    // 4001 values from -20 to 20. The odd count leaves one value over after whole groups of 8 or
    // 16 floats, so the end of the block is checked along with the vector part.
    for (int i = -2000; i <= 2000; ++i)
    {
        xs.push_back(static_cast<float>(i) * 0.01f);
        want.push_back(nam::activations::fast_tanh(xs.back()));
    }
    for (const auto* table :
         {&nam::kernels::genericTable, &nam::kernels::avx2Table, &nam::kernels::avx512Table})
    {
        // A table this processor cannot run is passed over without a failure, so a pass speaks
        // just for the sets the machine has.
        if (!nam::kernels::supported(*table))
            continue;
        std::vector<float> y(xs);
        // Adds kPad floats behind the values as room past the end. The count handed to activate
        // leaves them out, and they are not compared.
        y.resize(xs.size() + nam::kernels::kPad);
        table->f.activate(nam::kernels::Act::FastTanh, 0.0f, y.data(), static_cast<int>(xs.size()));
        for (std::size_t i = 0; i < xs.size(); ++i)
            ASSERT_NEAR(y[i], want[i], 1e-6) << table->name << " at " << xs[i];
    }
}

TEST(FastTanh, SwitchAppliesToModelsBuiltAfterwards)
{
    const ExactTanh restore;
    const json model = wavenet05Model(12, {{3, 1, 3, {1, 2}, false, true, "Tanh"}});
    auto exactModel = nam::get_dsp(model);
    nam::activations::Activation::enable_fast_tanh();
    auto fastModel = nam::get_dsp(model);
    nam::activations::Activation::disable_fast_tanh();
    auto exactAgain = nam::get_dsp(model);
    // Reset comes after all three are built, when the switch is off again. The fast model must
    // still differ below, which shows that neither Reset nor run looks at the switch.
    for (auto* m : {exactModel.get(), fastModel.get(), exactAgain.get()})
        m->Reset(48000.0, 64);
    const auto a = run(*exactModel, shortInput(), 64);
    const auto b = run(*fastModel, shortInput(), 64);
    const auto c = run(*exactAgain, shortInput(), 64);
    // The lower bound shows that the switch had an effect. The upper one is ten times the 5e-4
    // allowed for a single tanh, as errors pass through several layers.
    EXPECT_GT(maxAbsDiff(a, b), 1e-6);
    EXPECT_LT(maxAbsDiff(a, b), 5e-3);
    EXPECT_EQ(maxAbsDiff(a, c), 0.0);
}

TEST(Interface, MetadataSampleRateAndPrewarmOption)
{
    auto m = nam::get_dsp(readJsonFile(fixturePath("standard_wavenet.nam")));
    EXPECT_EQ(m->NumInputChannels(), 1);
    EXPECT_EQ(m->NumOutputChannels(), 1);
    EXPECT_EQ(m->GetExpectedSampleRate(), 48000.0);
    EXPECT_EQ(m->GetLoudness(), -18.0);
    EXPECT_EQ(m->GetInputLevel(), 12.0);
    EXPECT_EQ(m->GetOutputLevel(), 6.0);
    EXPECT_TRUE(m->GetPrewarmOnReset());
    EXPECT_EQ(m->GetPrewarmSamples(), 4093);

    json bare = linearModel(1, 4, false);
    bare.erase("sample_rate");
    // A null entry counts as absent, just like the output level, which has no key at all.
    bare["metadata"] = {{"loudness", nullptr}, {"input_level_dbu", nullptr}};
    auto b = nam::get_dsp(bare, {false});
    // -1 stands for a rate the file does not give.
    EXPECT_EQ(b->GetExpectedSampleRate(), -1.0);
    EXPECT_FALSE(b->HasLoudness());
    EXPECT_FALSE(b->HasInputLevel());
    EXPECT_FALSE(b->HasOutputLevel());
    EXPECT_THROW(b->GetLoudness(), std::runtime_error);
    EXPECT_THROW(b->GetInputLevel(), std::runtime_error);
    EXPECT_FALSE(b->GetPrewarmOnReset());
}

TEST(Interface, FastPathChosenForTheProfileShapeOnly)
{
    EXPECT_TRUE(nam::wavenet::uses_fast_path(*nam::get_dsp(profileShapeModel(1))));
    json wider = wavenet05Model(2, {{4, 1, 6, {1, 3}, false, true, "LeakyReLU"}});
    EXPECT_FALSE(nam::wavenet::uses_fast_path(*nam::get_dsp(wider)));
    json tanhProfile = profileShapeModel(1);
    // Changes the activation of one layer out of the list; a single layer that differs is enough
    // to rule out the fast path.
    tanhProfile["config"]["layers"][0]["activation"][4] = "Tanh";
    EXPECT_FALSE(nam::wavenet::uses_fast_path(*nam::get_dsp(tanhProfile)));
    // The fused layer's leaky ReLU holds for slopes from 0 to 1 only.
    json steepProfile = profileShapeModel(1);
    steepProfile["config"]["layers"][0]["activation"][4] = {{"type", "LeakyReLU"}, {"negative_slope", 1.5}};
    EXPECT_FALSE(nam::wavenet::uses_fast_path(*nam::get_dsp(steepProfile)));
}

TEST(Registry, KnowsTheSixArchitecturesAndRejectsDuplicates)
{
    auto& registry = nam::ConfigParserRegistry::instance();
    for (const char* name :
         {"Linear", "ConvNet", "LSTM", "WaveNet", "SlimmableWavenet", "SlimmableContainer"})
    {
        EXPECT_TRUE(registry.has(name)) << name;
        try
        {
            // Linear's parser is offered under each name. If a duplicate replaced the entry
            // instead of throwing, later models of the other architectures would go to the wrong
            // parser.
            registry.registerParser(name, nam::linear::create_config);
            ADD_FAILURE() << "duplicate accepted: " << name;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), std::string("Config parser already registered for: ") + name);
        }
    }
    EXPECT_FALSE(registry.has("MyLinear"));
    // Nothing here takes the name out again, so other tests in the same process must not register
    // MyLinear themselves.
    registry.registerParser("MyLinear", nam::linear::create_config);
    EXPECT_TRUE(registry.has("MyLinear"));
    json m = linearModel(3, 8, true);
    m["architecture"] = "MyLinear";
    EXPECT_NE(nam::get_dsp(m), nullptr);
}

TEST(Registry, ModelsBuildFromSeveralThreadsAtOnce)
{
    const json model = profileShapeModel(4);
    std::vector<std::thread> threads;
    std::atomic<int> built{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(
            [&]
            {
                // The threads just count, and the verdict is left to the main thread. They share
                // one JSON model, which get_dsp may therefore read but not change.
                for (int j = 0; j < 5; ++j)
                    if (nam::get_dsp(model) != nullptr)
                        ++built;
            });
    // The threads hold references to model and built, so they must end before the count is read
    // and before the locals go.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(built.load(), 20);
}

TEST(Slimmable, ContainerPicksFirstSubmodelAboveTheSize)
{
    const ExactTanh exact;
    const json file = readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"));
    const auto in = readFloats(fixturePath("input_f32le.raw"));
    const auto small = readFloats(fixturePath("slimmable_container_wavenet_c2_c4.size0.0.output_f32le.raw"));
    const auto large = readFloats(fixturePath("slimmable_container_wavenet_c2_c4.size1.0.output_f32le.raw"));
    struct Pick
    {
        double size;
        const std::vector<double>* want;
    };
    // The sizes sit on both sides of the first submodel's limit of 0.5, which itself belongs to
    // the next one. Sizes beyond the last limit stay with the last submodel, and so does NaN, for
    // which every less-than test is false.
    for (const Pick p : {Pick{-1.0, &small}, Pick{0.49, &small}, Pick{0.5, &large}, Pick{0.99, &large},
                         Pick{1.0, &large}, Pick{7.0, &large}, Pick{NAN, &large}})
    {
        auto m = nam::get_dsp(file);
        auto* slim = dynamic_cast<nam::SlimmableModel*>(m.get());
        ASSERT_NE(slim, nullptr);
        m->Reset(48000.0, 64);
        slim->SetSlimmableSize(0.0); // a switch after Reset prewarms the new submodel
        slim->SetSlimmableSize(p.size);
        EXPECT_LE(maxAbsDiff(run(*m, in, 64), *p.want), 2e-6) << "size " << p.size;
    }
    // Without any SetSlimmableSize the last (largest) submodel runs.
    auto m = nam::get_dsp(file);
    m->Reset(48000.0, 64);
    EXPECT_LE(maxAbsDiff(run(*m, in, 64), large), 2e-6);
}

TEST(Slimmable, WaveNetSizesMapToAllowedChannels)
{
    const ExactTanh exact;
    const json file = readJsonFile(fixturePath("wavenet_slimmable_c8_c4.nam"));
    const auto in = readFloats(fixturePath("input_f32le.raw"));
    const auto s0 = readFloats(fixturePath("wavenet_slimmable_c8_c4.size0.0.output_f32le.raw"));
    const auto s5 = readFloats(fixturePath("wavenet_slimmable_c8_c4.size0.5.output_f32le.raw"));
    const auto s1 = readFloats(fixturePath("wavenet_slimmable_c8_c4.size1.0.output_f32le.raw"));
    // Three allowed entries: [0, 1/3) -> first, [1/3, 2/3) -> second, the rest -> last.
    for (const auto& [size, want] : std::vector<std::pair<double, const std::vector<double>*>>{
             {-0.5, &s0}, {0.33, &s0}, {0.34, &s5}, {0.66, &s5}, {0.67, &s1}, {3.0, &s1}, {NAN, &s0}})
    {
        auto m = nam::get_dsp(file);
        // The cast to a reference throws std::bad_cast if the model is not slimmable. Unlike in
        // the container test, the size is set before Reset. With three entries 0.33 gives 0.99 and
        // so the first, 0.34 gives 1.02 and so the second. NaN picks the first entry here, where
        // the container picks its last.
        dynamic_cast<nam::SlimmableModel&>(*m).SetSlimmableSize(size);
        m->Reset(48000.0, 64);
        EXPECT_LE(maxAbsDiff(run(*m, in, 64), *want), 2e-6) << "size " << size;
    }
}

TEST(Slimmable, SlimmableWavenetArchitectureAlwaysBuildsASlimmableModel)
{
    json m = wavenet05Model(13, {{3, 1, 3, {1, 2}, false, true, "Tanh"}});
    m["architecture"] = "SlimmableWavenet";
    auto dsp = nam::get_dsp(m);
    auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get());
    ASSERT_NE(slim, nullptr);
    slim->SetSlimmableSize(0.0); // nothing to slim: stays the full model
    // One sample plus two steps back at dilation 1 and two at dilation 2: 1 + 2 + 4 = 7.
    EXPECT_EQ(dsp->GetPrewarmSamples(), 1 + 2 + 4);
}
} // namespace
