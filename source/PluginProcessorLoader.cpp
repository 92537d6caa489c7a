// The model side of the processor: building profile models, installing them for the audio
// thread, and the loader thread that serves profile changes in the background.

#include <algorithm>
#include <thread>

#include "PluginProcessor.h"
#include "models/ProfileCatalogue.h"

namespace
{
int clampProfile(int index) noexcept
{
    return std::clamp(index, 0, profiles::count - 1);
}
} // namespace

std::unique_ptr<ResamplingNAM> CobblewortAudioProcessor::loadProfileByIndex(int profileIndex, double hostRate,
                                                                            int maxBlock) const
{
    return profiles::loadProfileByIndex(profileIndex, hostRate, maxBlock);
}

CobblewortAudioProcessor::ModelOwners
CobblewortAudioProcessor::loadProfileForChannels(int profileIndex, double hostRate, int maxBlock) const
{
    ModelOwners models;
    if (!isSupportedRate(hostRate))
        return models; // the plug-in passes its input through at such rates
    models[0] = loadProfileByIndex(profileIndex, hostRate, maxBlock);
    models[1] = loadProfileByIndex(profileIndex, hostRate, maxBlock);
    return models;
}

void CobblewortAudioProcessor::requestProfileLoad(int pedalBits)
{
    if (!prepared)
        return; // the next prepareToPlay loads the requested profiles itself

    // Under host automation this may run on the audio thread, which must not take the events'
    // locks: there only the bits are set, and the loader finds them within its 50 ms poll.
    if (std::this_thread::get_id() == audioThread.load(std::memory_order_relaxed))
    {
        pendingLoads.fetch_or(pedalBits);
        return;
    }
    loadsIdle.reset(); // before posting, so a waiter is not released by an older signal
    pendingLoads.fetch_or(pedalBits);
    notify();
}

bool CobblewortAudioProcessor::arePedalAModelsLoaded() const
{
    return pedalAActive[0].load() != nullptr && pedalAActive[1].load() != nullptr;
}

//==============================================================================
std::uint64_t CobblewortAudioProcessor::swapModels(ModelOwners& owners, ModelSlots& active,
                                                   ModelOwners&& incoming, ModelOwners& retired)
{
    for (std::size_t c = 0; c < 2; ++c)
    {
        active[c].store(incoming[c].get());
        retired[c] = std::move(owners[c]);
        owners[c] = std::move(incoming[c]);
    }
    return completedBlocks.load();
}

void CobblewortAudioProcessor::freeWhenUnused(ModelOwners&& retired, std::uint64_t completedAtSwap)
{
    // A block that took the old pointers is still running only while activeBlocks is non-zero
    // and no block has completed since the swap.
    while (activeBlocks.load() != 0 && completedBlocks.load() == completedAtSwap && !threadShouldExit())
        juce::Thread::sleep(1);

    retired[1].reset();
    retired[0].reset();
}

void CobblewortAudioProcessor::installProfileModels(ModelOwners& owners, ModelSlots& active,
                                                    ModelOwners&& incoming)
{
    ModelOwners retired;
    std::uint64_t completedAtSwap = 0;
    {
        const juce::ScopedLock lock(modelSwapLock);
        completedAtSwap = swapModels(owners, active, std::move(incoming), retired);
    }
    freeWhenUnused(std::move(retired), completedAtSwap);
}

bool CobblewortAudioProcessor::installProfileModelsIfCurrent(ModelOwners& owners, ModelSlots& active,
                                                             ModelOwners&& incoming, unsigned int generation,
                                                             int profileIndex,
                                                             const std::atomic<int>& requestedIndex)
{
    ModelOwners retired;
    std::uint64_t completedAtSwap = 0;
    {
        const juce::ScopedLock lock(modelSwapLock);
        if (threadShouldExit() || !prepared || loadGeneration.load() != generation ||
            requestedIndex.load() != profileIndex)
            return false;
        completedAtSwap = swapModels(owners, active, std::move(incoming), retired);
    }
    freeWhenUnused(std::move(retired), completedAtSwap);
    return true;
}

void CobblewortAudioProcessor::loadPedalProfile(int pedal, int profileIndex, double sampleRate, int blockSize)
{
    const int index = clampProfile(profileIndex);
    auto models = loadProfileForChannels(index, sampleRate, blockSize);
    if (pedal == 0)
    {
        installProfileModels(pedalAModels, pedalAActive, std::move(models));
        loadedProfileA = index;
    }
    else
    {
        installProfileModels(pedalBModels, pedalBActive, std::move(models));
        loadedProfileB = index;
    }
    updateLatency();
}

void CobblewortAudioProcessor::loadPedalAProfile(int profileIndex, double sampleRate, int blockSize)
{
    loadPedalProfile(0, profileIndex, sampleRate, blockSize);
}

void CobblewortAudioProcessor::loadPedalBProfile(int profileIndex, double sampleRate, int blockSize)
{
    loadPedalProfile(1, profileIndex, sampleRate, blockSize);
}

//==============================================================================
void CobblewortAudioProcessor::serveLoad(int pedal, unsigned int generation, double sampleRate, int blockSize)
{
    auto& requested = pedal == 0 ? requestedProfileA : requestedProfileB;
    auto& loaded = pedal == 0 ? loadedProfileA : loadedProfileB;
    auto& owners = pedal == 0 ? pedalAModels : pedalBModels;
    auto& active = pedal == 0 ? pedalAActive : pedalBActive;

    const int index = clampProfile(requested.load());
    auto models = loadProfileForChannels(index, sampleRate, blockSize);
    if (installProfileModelsIfCurrent(owners, active, std::move(models), generation, index, requested))
    {
        loaded = index;
        // The install was for the prepared rate, so the dry lines already match: only report,
        // and only while no newer prepare has moved on. The check and the report share the
        // swap lock, which a prepare takes for its own installs before it reports its latency,
        // so a late report from here can never outlast the prepare's.
        const juce::ScopedLock lock(modelSwapLock);
        if (prepared && loadGeneration.load() == generation)
            setLatencySamples(2 * pedalLatencyFor(sampleRate));
    }
    // Models that were not installed are freed here, on the loader thread.
}

void CobblewortAudioProcessor::run()
{
    while (!threadShouldExit())
    {
        loaderBusy = true;
        const int bits = pendingLoads.exchange(0);
        if (bits == 0 || !prepared)
        {
            loaderBusy = false;
            loadsIdle.signal();
            wait(50);
            continue;
        }

        // Generation first, then the rate and block size stored before it (see prepareToPlay).
        const unsigned int generation = loadGeneration.load();
        const double sampleRate = loaderSampleRate.load();
        const int blockSize = loaderBlockSize.load();

        if ((bits & 1) != 0)
            serveLoad(0, generation, sampleRate, blockSize);
        if ((bits & 2) != 0)
            serveLoad(1, generation, sampleRate, blockSize);

        if (requestedProfileA.load() == loadedProfileA.load() &&
            requestedProfileB.load() == loadedProfileB.load())
        {
            loaderBusy = false;
            loadsIdle.signal();
        }
        else
        {
            // A choice changed during the pass or a load was discarded: look at both again now.
            pendingLoads.fetch_or(3);
        }
    }
}

bool CobblewortAudioProcessor::waitForPendingModelLoads(int timeoutMs)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + std::max(timeoutMs, 0);
    for (;;)
    {
        if (!loaderBusy.load() && pendingLoads.load() == 0 &&
            requestedProfileA.load() == loadedProfileA.load() &&
            requestedProfileB.load() == loadedProfileB.load())
            return true;

        const double left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return false;
        loadsIdle.wait(std::min(20.0, left));
    }
}
