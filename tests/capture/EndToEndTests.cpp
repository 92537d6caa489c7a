// A whole capture: the signal written, recorded through a small drive pedal with latency and
// hiss, trained for a few CPU-seconds, and the model file checked against the pedal.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "CaptureSignal.h"
#include "Loss.h"
#include "ModelFile.h"
#include "Session.h"
#include "TestPedal.h"
#include "Wav.h"

using namespace capture;

namespace
{
struct TempDir
{
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("gritlantern-capture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
};
} // namespace

TEST(CaptureEndToEnd, ADrivePedalRecordedWithLatencyAndHissIsLearnt)
{
    const TempDir dir;
    constexpr double rate = 48000;
    std::ostringstream out, err;
    ASSERT_EQ(writeSignalFile(dir.file("signal.wav"), rate, out, err), 0) << err.str();
    const auto signal = makeCaptureSignal(rate);
    constexpr int latency = 110; // 2.3 ms
    writeWav24(dir.file("recorded.wav"), capture_test::recordThrough(signal.samples, rate, latency, -90.0),
               rate);

    TrainCommand cmd;
    cmd.signalPath = dir.file("signal.wav");
    cmd.recordingPath = dir.file("recorded.wav");
    cmd.outputPath = dir.file("pedal.nam");
    cmd.name = "Test Drive";
    cmd.progressBar = false;
    cmd.options.steps = 300;
    cmd.options.batch = 4;
    cmd.options.segmentOutputs = 4096;
    cmd.options.rateStart = 1e-2;
    cmd.options.rateEnd = 2e-3;
    cmd.options.validateEvery = 40;
    ASSERT_EQ(trainCapture(cmd, out, err), 0) << err.str();
    // The marker finds the interface's latency plus the pedal's own few samples of delay.
    const auto at = out.str().find("latency ");
    ASSERT_NE(at, std::string::npos) << out.str();
    const int found = std::stoi(out.str().substr(at + 8));
    EXPECT_GE(found, latency);
    EXPECT_LE(found, latency + 8);
    ASSERT_TRUE(std::filesystem::exists(dir.file("pedal.png")));

    std::ifstream f(cmd.outputPath);
    const auto doc = nlohmann::json::parse(f);
    EXPECT_EQ(doc["architecture"], "WaveNet");
    EXPECT_EQ(doc["sample_rate"], rate);
    EXPECT_EQ(doc["weights"].size(), 1871u);
    const auto& meta = doc["metadata"];
    EXPECT_EQ(meta["name"], "Test Drive");
    EXPECT_TRUE(meta["loudness"].is_number() && meta["gain"].is_number() && meta["date"].is_object());
    EXPECT_LT(meta["validation_esr"].get<double>(), 0.08);

    // The file as the runtime plays it, against the pedal itself on the held-out section.
    auto model = buildModel(doc);
    const auto y = runModel(*model, signal.samples.data(), signal.samples.size());
    // The model learnt the recording moved back by less than the latency: it plays the pedal that
    // many samples late.
    const int late = latency - meta["training"]["aligned_by_samples"].get<int>();
    ASSERT_GE(late, 0);
    auto truth = capture_test::drivePedal(signal.samples, rate);
    truth.insert(truth.begin(), static_cast<std::size_t>(late), 0.0f);
    const auto& val = signal.section("validation");
    const double e = esr(y.data() + val.begin, truth.data() + val.begin, val.end - val.begin);
    EXPECT_LT(e, 0.08);
    EXPECT_NEAR(e, meta["validation_esr"].get<double>(), 0.02);
}

// `fit` trains on a pair made in software: it refuses pairs it cannot use, and otherwise writes a
// model with the head scale it was given, chosen on the last samples.
TEST(CaptureFit, TrainsOnAnAlignedPairAndRefusesPairsItCannotUse)
{
    const TempDir dir;
    constexpr double rate = 48000;
    const auto signal = makeCaptureSignal(rate);
    const std::vector<float> x(signal.samples.begin() + static_cast<long>(signal.section("playing").begin),
                               signal.samples.begin() +
                                   static_cast<long>(signal.section("playing").begin + 240000));
    writeWav24(dir.file("in.wav"), x, rate);
    writeWav24(dir.file("out.wav"), capture_test::drivePedal(x, rate), rate);
    writeWav24(dir.file("short.wav"), std::vector<float>(x.begin(), x.begin() + 1000), rate);

    FitCommand cmd;
    cmd.inputPath = dir.file("in.wav");
    cmd.targetPath = dir.file("out.wav");
    cmd.outputPath = dir.file("fit.nam");
    cmd.name = "Fit";
    cmd.validationSamples = 48000;
    cmd.options.steps = 200;
    cmd.options.batch = 4;
    cmd.options.segmentOutputs = 4096;
    cmd.options.validateEvery = 50;
    cmd.options.headScale = 0.1;

    struct Refusal
    {
        const char* what;
        std::function<void(FitCommand&)> change;
    };
    const Refusal refusals[] = {
        {"lengths differ", [&](FitCommand& c) { c.targetPath = dir.file("short.wav"); }},
        {"no such file", [&](FitCommand& c) { c.inputPath = dir.file("missing.wav"); }},
        {"validation leaves no training", [](FitCommand& c) { c.validationSamples = 239000; }},
        {"no validation", [](FitCommand& c) { c.validationSamples = 0; }},
    };
    for (const auto& r : refusals)
    {
        auto bad = cmd;
        r.change(bad);
        std::ostringstream out, err;
        EXPECT_EQ(fitPair(bad, out, err), 2) << r.what;
        EXPECT_FALSE(err.str().empty()) << r.what;
        EXPECT_FALSE(std::filesystem::exists(cmd.outputPath)) << r.what;
    }

    std::ostringstream out, err;
    ASSERT_EQ(fitPair(cmd, out, err), 0) << err.str();
    std::ifstream f(cmd.outputPath);
    const auto doc = nlohmann::json::parse(f);
    EXPECT_EQ(doc["weights"].size(), 1871u);
    EXPECT_FLOAT_EQ(doc["weights"].back().get<float>(), 0.1f);
    EXPECT_EQ(doc["metadata"]["name"], "Fit");
    EXPECT_LT(doc["metadata"]["validation_esr"].get<double>(), 0.3);
    EXPECT_FALSE(doc["metadata"]["training"]["continued"].get<bool>());

    // Going on from that file: never worse than where it started, and the file says it continued.
    auto more = cmd;
    more.outputPath = dir.file("more.nam");
    more.options.steps = 50;
    more.options.start = weightsOf(doc, more.options.shape);
    ASSERT_EQ(fitPair(more, out, err), 0) << err.str();
    std::ifstream g(more.outputPath);
    const auto continued = nlohmann::json::parse(g);
    EXPECT_TRUE(continued["metadata"]["training"]["continued"].get<bool>());
    EXPECT_LE(continued["metadata"]["validation_esr"].get<double>(),
              doc["metadata"]["validation_esr"].get<double>());
}
