/*
 * Checks how the processor installs pedal models when profiles, sessions or sample rates change. A
 * change is recorded as a requested profile, a load is posted if the processor is prepared and the
 * choice differs, and the built models then replace the active ones for both channels.
 * prepareToPlay itself finishes with models in place, while later realtime changes are awaited
 * through waitForPendingModelLoads. The tests read the processor's atomics through internals and
 * compare model pointers to see whether a swap took place.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestHelpers.h"

using namespace testing_support;

namespace
{
// An upper limit on the wait. Each use that needs the load finished asserts the result, so running
// out of time fails the test instead of letting it read half-finished state.
constexpr int settleMs = 20000;

// Returns the model now active for the first pedal on channel c. The pointer does not own the
// model, so after a later swap an old one is good only for comparison, not for access.
ResamplingNAM* modelA(CobblewortAudioProcessor& p, size_t c = 0)
{
    return internals(p).pedalActive[0][c].load();
}
ResamplingNAM* modelB(CobblewortAudioProcessor& p, size_t c = 0)
{
    return internals(p).pedalActive[1][c].load();
}
} // namespace

TEST(Loader, NothingLoadsBeforeTheFirstPrepare)
{
    CobblewortAudioProcessor p;
    setParam(p, "pedalAProfile", 4.0f);
    EXPECT_EQ(internals(p).requestedProfile[0].load(), 4);
    // The request is stored, but no load is queued, because there is no sample rate to build for
    // yet.
    EXPECT_EQ(internals(p).pendingLoads.load(), 0);
    EXPECT_FALSE(p.arePedalModelsLoaded(0));

    p.prepareToPlay(44100.0, 256);
    // No wait comes between prepare and this check: prepare must return with the models already
    // installed.
    EXPECT_TRUE(p.arePedalModelsLoaded(0));
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 4);
    // Pedal B was never set, so this is its default profile, 9.
    EXPECT_EQ(internals(p).loadedProfile[1].load(), 9);
    EXPECT_NE(modelB(p), nullptr);
    // The rate a wrapped model expects is the host's, since the resampling to the model's own rate
    // is hidden inside it.
    EXPECT_EQ(modelA(p)->GetExpectedSampleRate(), 44100.0);
}

TEST(Loader, ProfileChangeSwapsBothChannelsInTheBackground)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    // Both pointers are taken before the change and afterwards only compared, never dereferenced,
    // as the swap may have retired the old model.
    auto* oldA0 = modelA(p, 0);
    auto* oldB0 = modelB(p, 0);
    setParam(p, "pedalAProfile", 7.0f);
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 7);
    EXPECT_NE(modelA(p, 0), oldA0);
    EXPECT_NE(modelA(p, 1), nullptr);
    EXPECT_EQ(modelB(p, 0), oldB0); // the other pedal is left alone
}

TEST(Loader, QuickChangesEndOnTheLastChoice)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(44100.0, 512);
    // Whether 3 and 11 are ever built depends on timing, so only the final state is checked: both
    // requested and loaded must be 16.
    for (const float choice : {3.0f, 11.0f, 16.0f})
        setParam(p, "pedalAProfile", choice);
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 16);
    EXPECT_EQ(internals(p).requestedProfile[0].load(), 16);
}

TEST(Loader, ChoosingTheInstalledProfilePostsNothing)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    auto* before = modelA(p);
    // Calling the listener directly delivers a change notice although the value is still the
    // default 0, which is already installed.
    p.parameterChanged("pedalAProfile", 0.0f);
    EXPECT_EQ(internals(p).pendingLoads.load(), 0);
    // A timeout of 0 can succeed only because nothing is pending.
    EXPECT_TRUE(p.waitForPendingModelLoads(0));
    EXPECT_EQ(modelA(p), before);
}

TEST(Loader, ARestoreReloadsOnlyThePedalsItChanges)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(44100.0, 256);
    juce::MemoryBlock same;
    p.getStateInformation(same);
    auto* oldA = modelA(p);
    auto* oldB = modelB(p);

    // The session already playing: nothing is reloaded, so no resampler restarts mid-song.
    p.setStateInformation(same.getData(), static_cast<int>(same.getSize()));
    EXPECT_EQ(internals(p).pendingLoads.load(), 0);
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    EXPECT_EQ(modelA(p), oldA);
    EXPECT_EQ(modelB(p), oldB);

    // Another profile on Pedal B: only Pedal B is reloaded.
    CobblewortAudioProcessor other;
    // This processor is never prepared and serves only to produce a state. Its Pedal A keeps the
    // default 0, the same as in p, so Pedal B going from 9 to 3 is the only difference.
    setParam(other, "pedalBProfile", 3.0f);
    juce::MemoryBlock changed;
    other.getStateInformation(changed);
    p.setStateInformation(changed.getData(), static_cast<int>(changed.getSize()));
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    EXPECT_EQ(modelA(p), oldA);
    EXPECT_NE(modelB(p), oldB);
    EXPECT_EQ(internals(p).loadedProfile[1].load(), 3);
}

TEST(Loader, OfflineAChangeIsInPlaceAtTheNextBlock)
{
    // A bounce must not depend on when the loader gets round to a change: offline, the block
    // after the request plays the new models, every time.
    CobblewortAudioProcessor p;
    // Offline mode is set before prepare, and so applies from the first block on.
    p.setNonRealtime(true);
    p.prepareToPlay(44100.0, 256);
    auto block = noiseBuffer(2, 256, 0.1f);
    juce::MidiBuffer midi;
    p.processBlock(block, midi);

    setParam(p, "pedalAProfile", 7.0f);
    // There is deliberately no waitForPendingModelLoads here: processBlock itself has to see to it
    // that the requested model is installed.
    p.processBlock(block, midi);
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 7);

    CobblewortAudioProcessor other;
    // Both values differ from what p is playing, 7 and 9, so one restore has to bring in two
    // pedals before the next block.
    setParam(other, "pedalAProfile", 2.0f);
    setParam(other, "pedalBProfile", 5.0f);
    juce::MemoryBlock state;
    other.getStateInformation(state);
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    p.processBlock(block, midi);
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 2);
    EXPECT_EQ(internals(p).loadedProfile[1].load(), 5);

    // The same from automation on the audio thread itself.
    std::thread audio(
        [&]
        {
            auto b = noiseBuffer(2, 256, 0.1f);
            juce::MidiBuffer m;
            // This first block marks the new thread as the audio thread, so that the parameter
            // change after it is treated as coming from there.
            p.processBlock(b, m);
            setParam(p, "pedalBProfile", 11.0f);
            p.processBlock(b, m);
            EXPECT_EQ(internals(p).loadedProfile[1].load(), 11);
        });
    audio.join();
}

TEST(Loader, APrepareDuringALoadNeverLeavesModelsForTheOldRate)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(44100.0, 256);
    const double rates[] = {96000.0, 48000.0, 88200.0, 44100.0};
    for (int round = 0; round < 8; ++round)
    {
        // The changes are posted just before the prepare, so a build for the previous rate may
        // still be running when the new rate arrives.
        setParam(p, "pedalAProfile", static_cast<float>(round % 20));
        setParam(p, "pedalBProfile", static_cast<float>((round * 7) % 20));
        std::this_thread::sleep_for(std::chrono::milliseconds(round)); // land at varied points of the build
        const double rate = rates[round % 4];
        // Each round differs from the one before in rate, and the block length grows from 128 to
        // 576 without repeating. A model left over from four rounds earlier has the right rate but
        // is still caught by its maxBlock.
        p.prepareToPlay(rate, 128 + 64 * round);
        ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ(modelA(p, c)->GetExpectedSampleRate(), rate);
            EXPECT_EQ(modelB(p, c)->GetExpectedSampleRate(), rate);
            EXPECT_EQ(modelA(p, c)->getIsland().maxBlock, 128 + 64 * round);
        }
        EXPECT_EQ(internals(p).loadedProfile[0].load(), round % 20);
        EXPECT_EQ(internals(p).loadedProfile[1].load(), (round * 7) % 20);
    }
}

TEST(Loader, ReleasedProcessorOnlyRecordsChanges)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    auto* installed = modelA(p);
    p.releaseResources();
    setParam(p, "pedalAProfile", 12.0f);
    // Gives the loader time to act on the change if it were going to; without the pause the checks
    // below could pass merely by being early.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(internals(p).requestedProfile[0].load(), 12);
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 0);
    EXPECT_EQ(modelA(p), installed); // installed models stay for blocks that still arrive

    p.prepareToPlay(48000.0, 256);
    // The change recorded while released is picked up by prepare itself, again without a wait.
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 12);
}

TEST(Loader, WaitingWithZeroOrNegativeTimeoutReturnsAtOnce)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    EXPECT_TRUE(p.waitForPendingModelLoads(0));
    EXPECT_TRUE(p.waitForPendingModelLoads(-5));

    setParam(p, "pedalBProfile", 2.0f);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The result is ignored because both answers are valid here; only the time taken matters.
    p.waitForPendingModelLoads(-1); // whether the build already finished or not, no waiting
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 15.0);
    // A wait that gave up early must not cancel the load, so a proper wait afterwards still ends
    // with profile 2 installed.
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    EXPECT_EQ(internals(p).loadedProfile[1].load(), 2);
}

TEST(Loader, AProfileChangeMadeOnTheAudioThreadIsServed)
{
    // Host automation may change a profile from inside the audio callback, where nothing may
    // wait: the request is only posted there, and the loader still picks it up.
    CobblewortAudioProcessor p;
    p.prepareToPlay(48000.0, 256);
    std::thread audio(
        [&]
        {
            auto block = noiseBuffer(2, 256, 0.1f);
            juce::MidiBuffer midi;
            p.processBlock(block, midi); // this thread is now the audio thread
            setParam(p, "pedalAProfile", 12.0f);
            p.processBlock(block, midi);
        });
    // Joining first ensures the change has been posted before the wait below starts; otherwise the
    // wait could find nothing pending and return too soon. It also ends the thread's use of p.
    audio.join();
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    EXPECT_EQ(internals(p).loadedProfile[0].load(), 12);
    EXPECT_EQ(modelA(p)->GetExpectedSampleRate(), 48000.0);
}

TEST(Loader, ReportedLatencyAlwaysFollowsTheLatestPrepare)
{
    // Loads finishing around prepares at other rates must never leave an older rate's latency.
    CobblewortAudioProcessor p;
    const double rates[] = {44100.0, 96000.0, 22050.0, 48000.0, 88200.0};
    for (int round = 0; round < 10; ++round)
    {
        const double rate = rates[round % 5];
        setParam(p, "pedalAProfile", static_cast<float>(round % 20));
        setParam(p, "pedalBProfile", static_cast<float>((round * 7) % 20));
        p.prepareToPlay(rate, 256);
        // Leaves a fresh load under way when the latency is read and when the next round prepares
        // at another rate, which is the overlap this test is after.
        setParam(p, "pedalAProfile", static_cast<float>((round + 3) % 20));
        // The factor 2 is there because the delays of the two pedals add up. The value is read
        // without waiting, so it must be right as soon as prepare returns.
        EXPECT_EQ(p.getLatencySamples(), 2 * CobblewortAudioProcessor::pedalLatencyFor(rate)) << rate;
    }
    ASSERT_TRUE(p.waitForPendingModelLoads(settleMs));
    // The tenth round uses rates[9 % 5], which is 88200, and loads that finish late must leave
    // that figure in place.
    EXPECT_EQ(p.getLatencySamples(), 2 * CobblewortAudioProcessor::pedalLatencyFor(88200.0));
}
