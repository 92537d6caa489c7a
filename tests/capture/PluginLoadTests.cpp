// A trained capture on a pedal of the plug-in: the file gritlantern-capture writes loads through
// the plug-in's capture path and plays as the model run directly, level-matched.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <juce_events/juce_events.h>
#include <nam/get_dsp.h>

#include "CaptureSignal.h"
#include "Session.h"
#include "TestHelpers.h"
#include "TestPedal.h"
#include "Wav.h"
#include "audio/RBJBiquad.h"
#include "audio/RBJHighPass.h"
#include "models/Capture.h"

using namespace testing_support;

TEST(TrainedCapture, LoadsOnAPedalAndPlaysAsTheModel)
{
    const auto dir = std::filesystem::temp_directory_path() / "gritlantern-capture-plugin";
    std::filesystem::create_directories(dir);
    // The files, the plug-in and the model all run at this one rate, so the outputs can be
    // compared sample by sample.
    constexpr double rate = 48000;
    const auto signal = capture::makeCaptureSignal(rate);
    capture::writeWav24((dir / "signal.wav").string(), signal.samples, rate);
    capture::writeWav24((dir / "recorded.wav").string(),
                        capture_test::recordThrough(signal.samples, rate, 110, -90.0), rate);
    capture::TrainCommand cmd;
    cmd.signalPath = (dir / "signal.wav").string();
    cmd.recordingPath = (dir / "recorded.wav").string();
    cmd.outputPath = (dir / "My Drive.nam").string();
    cmd.name = "Test Drive";
    cmd.progressBar = false;
    cmd.plot = false;
    // A very short training: the model need not be good, it just has to sound the same by both
    // routes.
    cmd.options.steps = 120;
    cmd.options.batch = 2;
    cmd.options.segmentOutputs = 4096;
    std::ostringstream out, err;
    ASSERT_EQ(capture::trainCapture(cmd, out, err), 0) << err.str();
    std::ifstream f(cmd.outputPath);
    const auto document = nlohmann::json::parse(f);
    const double loudness = document["metadata"]["loudness"].get<double>();

    CobblewortAudioProcessor p;
    makePlain(p);
    // Not bypassed and fully wet, so no dry signal mixes into the output compared below.
    setParam(p, "pedalABypass", 0.0f);
    setParam(p, "pedalAMix", 1.0f);
    p.setRateAndBufferSizeDetails(rate, 512);
    p.prepareToPlay(rate, 512);
    ASSERT_TRUE(p.waitForPendingModelLoads(20000));
    p.loadCaptureFile(0, juce::File(cmd.outputPath));
    // Waits again because the file has just been requested: audio processed before the load
    // finished would not go through the capture.
    ASSERT_TRUE(p.waitForPendingModelLoads(20000));
    // This is the name given to the training command, not the file name, which is "My Drive".
    EXPECT_EQ(p.captureName(0), "Test Drive");

    // Two seconds of the held-out playing through the plug-in, and through the model by hand
    // (Tight at its lowest, the model, the level match, the 20 Hz output high-pass).
    const auto& val = signal.section("validation");
    // 96256 samples, just over two seconds, in whole blocks so the loop below ends exactly at n.
    constexpr int n = 512 * 188;
    juce::AudioBuffer<float> buffer(2, n);
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom(ch, 0, signal.samples.data() + val.begin, n);
    // The buffer now holds the plug-in's output, so the loop below reads its input from the signal
    // again.
    processInBlocks(p, buffer, 512);

    auto model = nam::get_dsp(document);
    model->Reset(rate, 512);
    // The filters and the model keep state from block to block, so they are set up once, outside
    // the loop.
    RBJHighPass tight;
    tight.setParams(rate, 0.0, 0.7071);
    RBJBiquadOf<double> outputHighPass;
    outputHighPass.setCoefficients(juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass(rate, 20.0));
    // A model 6 dB louder than the reference gets a gain of 10^(-6/20), about 0.5.
    const double levelMatch = std::pow(10.0, (captures::referenceLoudnessDb - loudness) / 20.0);
    std::vector<double> block(512);
    double worst = 0.0;
    for (int start = 0; start < n; start += 512)
    {
        for (int i = 0; i < 512; ++i)
            block[static_cast<std::size_t>(i)] =
                signal.samples[val.begin + static_cast<std::size_t>(start + i)];
        // The order has to match the plug-in's: the model is nonlinear, so filtering or scaling on
        // its other side would give different samples.
        tight.process(block, 512);
        double* io = block.data();
        model->process(&io, &io, 512);
        for (int i = 0; i < 512; ++i)
        {
            const auto expected =
                static_cast<float>(outputHighPass.process(block[static_cast<std::size_t>(i)] * levelMatch));
            worst = std::max(worst, static_cast<double>(std::abs(buffer.getSample(0, start + i) - expected)));
        }
    }
    EXPECT_LT(worst, 1e-5);
    // Two silent outputs would agree perfectly, so the plug-in must also be heard.
    EXPECT_GT(buffer.getRMSLevel(0, 0, n), 0.01f);
    std::filesystem::remove_all(dir);
}

int main(int argc, char** argv)
{
    // Lives until main returns, so JUCE's message system is up while the tests create and run the
    // processor.
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
