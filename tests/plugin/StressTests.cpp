/*
 * Drives one processor from three threads at once, then checks that each pedal ended up with what
 * was last requested. The audio and host threads share a mutex, so a block and a prepare take
 * turns, while the thread that changes profiles takes no lock and can overlap either. The two
 * changing threads are joined first, pending loads then finish with blocks still running, and the
 * audio thread stops last, so the closing checks read settled state.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "TestHelpers.h"

using namespace testing_support;

// An audio thread runs blocks without pause while other threads change profiles, load captures,
// restore states and, as a host does between runs, prepare and release. Built with ThreadSanitizer and with
// AddressSanitizer in CI: a model freed under a running block or a racy hand-over fails there.
TEST(Stress, ProfileChangesRestoresAndPreparesWhileAudioRuns)
{
    CobblewortAudioProcessor p;
    setParam(p, "pedalBBypass", 0.0f);
    p.prepareToPlay(44100.0, 256);

    std::mutex hostLock; // a host never runs prepare/release and a block at the same time
    std::atomic<bool> stop{false};
    std::atomic<bool> sawNonFinite{false};
    std::atomic<int> blocks{0};

    std::thread audio(
        [&]
        {
            auto buffer = noiseBuffer(2, 256, 0.2f);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                const std::lock_guard<std::mutex> lock(hostLock);
                p.processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            sawNonFinite = true;
                // The block was processed in place, so without a refill the output would be fed
                // back in. fetch_add returns the old count, which seeds the noise: 0, then 1, and
                // so on.
                buffer = noiseBuffer(2, 256, 0.2f, blocks.fetch_add(1));
            }
        });

    juce::MemoryBlock state;
    p.getStateInformation(state);
    // A user's capture made at 44.1 kHz: loading it moves its pedal's latency and dry delay.
    const auto capture = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("stress-capture-" + juce::Uuid().toString() + ".nam");
    capture.replaceWithText(juce::File(GRITLANTERN_RESOURCES_DIR)
                                .getChildFile("GREEN.nam")
                                .loadFileAsString()
                                .replace("\"sample_rate\":48000.0", "\"sample_rate\":44100.0"));

    std::thread changer(
        [&]
        {
            // The fixed seed repeats the same choices each run; only the thread timing varies.
            juce::Random rng(5);
            for (int k = 0; k < 1000; ++k)
            {
                setParam(p, rng.nextBool() ? "pedalAProfile" : "pedalBProfile",
                         static_cast<float>(rng.nextInt(20)));
                if (k % 100 == 0)
                    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
                // Half a cycle away from the restores: those come at k = 0, 100, ..., 900 and
                // captures at 50, 150, ..., 950, ten of each.
                if (k % 100 == 50)
                    p.loadCaptureFile(rng.nextInt(2), capture);
                std::this_thread::sleep_for(std::chrono::microseconds(rng.nextInt(400)));
            }
        });

    std::thread host(
        [&]
        {
            const double rates[] = {48000.0, 96000.0, 44100.0};
            for (int k = 0; k < 6; ++k)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                // Held across both calls, so no block can land between release and prepare.
                const std::lock_guard<std::mutex> lock(hostLock);
                p.releaseResources();
                // The last pass has k = 5 and 5 % 3 = 2, so the run ends at 44100, the rate the
                // final checks expect.
                p.prepareToPlay(rates[k % 3], 256);
            }
        });

    changer.join();
    host.join();
    ASSERT_TRUE(p.waitForPendingModelLoads(60000));
    stop = true;
    audio.join();

    EXPECT_FALSE(sawNonFinite.load());
    // Without blocks having run, the finite-output check above would pass while proving nothing.
    EXPECT_GT(blocks.load(), 10);
    capture.deleteFile();
    EXPECT_EQ(internals(p).loadedProfile[0].load(), internals(p).requestedProfile[0].load());
    EXPECT_EQ(internals(p).loadedCapture[0].load(), internals(p).requestedCapture[0].load());
    EXPECT_EQ(internals(p).loadedCapture[1].load(), internals(p).requestedCapture[1].load());
    EXPECT_EQ(internals(p).loadedProfile[1].load(), internals(p).requestedProfile[1].load());
    // Matching loaded to requested is not enough, as the request itself could be stale; this ties
    // it to the parameter's current value.
    EXPECT_EQ(internals(p).loadedProfile[0].load(),
              CobblewortAudioProcessor::profileIndexFromRaw(
                  p.parameters.getRawParameterValue("pedalAProfile")->load()));
    EXPECT_EQ(internals(p).loadedProfile[1].load(),
              CobblewortAudioProcessor::profileIndexFromRaw(
                  p.parameters.getRawParameterValue("pedalBProfile")->load()));
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_NE(internals(p).pedalActive[0][c].load(), nullptr);
        EXPECT_EQ(internals(p).pedalActive[0][c].load()->GetExpectedSampleRate(), 44100.0);
        EXPECT_EQ(internals(p).pedalActive[1][c].load()->GetExpectedSampleRate(), 44100.0);
    }
}
