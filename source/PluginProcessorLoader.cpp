// The model side of the processor: building profile models, installing them for the audio
// thread, and the loader thread that serves profile changes in the background.

#include <algorithm>
#include <thread>

#include "ParameterIds.h"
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
    // locks: there the bits are set and the loader woken, neither of which locks or waits.
    if (std::this_thread::get_id() == audioThread.load(std::memory_order_relaxed))
    {
        pendingLoads.fetch_or(pedalBits);
        wakeLoader();
        return;
    }
    loadsIdle.reset(); // before posting, so a waiter is not released by an older signal
    pendingLoads.fetch_or(pedalBits);
    wakeLoader();
}

void CobblewortAudioProcessor::wakeLoader() noexcept
{
    // A futex wake on Linux: no lock, no allocation, never blocks; safe on the audio thread.
    loaderDoorbell.fetch_add(1);
    loaderDoorbell.notify_one();
}

bool CobblewortAudioProcessor::arePedalModelsLoaded(int pedal) const
{
    const auto& active = pedals[static_cast<std::size_t>(pedal)].active;
    return active[0].load() != nullptr && active[1].load() != nullptr;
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

bool CobblewortAudioProcessor::installIfCurrent(int pedal, ModelOwners&& incoming, unsigned int generation,
                                                int profileIndex, unsigned int captureSerial)
{
    const auto p = static_cast<std::size_t>(pedal);
    ModelOwners retired;
    std::uint64_t completedAtSwap = 0;
    {
        const juce::ScopedLock lock(modelSwapLock);
        if (threadShouldExit() || !prepared || loadGeneration.load() != generation ||
            pedals[p].requestedCapture.load() != captureSerial ||
            (captureSerial == 0 && pedals[p].requestedProfile.load() != profileIndex))
            return false;
        completedAtSwap = swapModels(pedals[p].models, pedals[p].active, std::move(incoming), retired);
        pedals[p].loadedProfile = profileIndex;
        pedals[p].loadedCapture = captureSerial;
        // The install was for the prepared rate, so only the report is left, made while no newer
        // prepare has moved on: a prepare takes this lock for its own installs before it reports
        // its latency, so a late report from here never outlasts the prepare's.
        setLatencySamples(reportedLatency());
    }
    freeWhenUnused(std::move(retired), completedAtSwap);
    return true;
}

void CobblewortAudioProcessor::loadPedalProfile(int pedal, int profileIndex, double sampleRate, int maxBlock)
{
    // At a prepare. A pedal with a capture starts without a model (its dry signal, in time) and
    // the loader builds the capture: parsing a user's file is never done on the host's threads.
    const auto p = static_cast<std::size_t>(pedal);
    const int index = clampProfile(profileIndex);
    const bool capture = pedals[p].requestedCapture.load() != 0;
    auto models = capture ? ModelOwners{} : loadProfileForChannels(index, sampleRate, maxBlock);
    installProfileModels(pedals[p].models, pedals[p].active, std::move(models));
    pedals[p].loadedProfile = index;
    pedals[p].loadedCapture = 0;
    updateLatency();
}

//==============================================================================
std::shared_ptr<const Capture> CobblewortAudioProcessor::heldCapture(int pedal, unsigned int serial) const
{
    const juce::ScopedLock lock(captureLock);
    const auto& held = pedals[static_cast<std::size_t>(pedal)].heldCapture;
    return serial != 0 && held.serial == serial ? held.capture : nullptr;
}

void CobblewortAudioProcessor::postMessage(int pedal, const juce::String& text)
{
    const juce::ScopedLock lock(captureLock);
    pedals[static_cast<std::size_t>(pedal)].message = {text, juce::Time::getMillisecondCounter()};
}

PedalMessage CobblewortAudioProcessor::pedalMessage(int pedal) const
{
    const juce::ScopedLock lock(captureLock);
    return pedals[static_cast<std::size_t>(std::clamp(pedal, 0, 1))].message;
}

juce::String CobblewortAudioProcessor::captureName(int pedal) const
{
    const auto p = static_cast<std::size_t>(std::clamp(pedal, 0, 1));
    const auto capture = heldCapture(static_cast<int>(p), pedals[p].requestedCapture.load());
    return capture != nullptr ? capture->name : juce::String();
}

void CobblewortAudioProcessor::loadCaptureFile(int pedal, const juce::File& file)
{
    {
        const juce::ScopedLock lock(captureLock);
        fileRequests.push_back({std::clamp(pedal, 0, 1), file});
    }
    loadsIdle.reset();
    fileRequestsPending.fetch_add(1);
    wakeLoader();
}

void CobblewortAudioProcessor::useBuiltInProfile(int pedal)
{
    const auto p = static_cast<std::size_t>(std::clamp(pedal, 0, 1));
    if (pedals[p].requestedCapture.exchange(0) != 0)
        requestProfileLoad(pedalBit(static_cast<int>(p)));
}

void CobblewortAudioProcessor::serveCaptureFile(int pedal, const juce::File& file, unsigned int generation,
                                                double sampleRate, int maxBlock)
{
    // Read and build before anything changes: a file that does not run leaves the pedal as it
    // was. Unprepared, the build at 48 kHz only proves the capture runs; the next prepare builds
    // it for its own rate.
    auto read = captures::fromFile(file);
    captures::BuiltModels built;
    if (read.capture != nullptr)
    {
        built = prepared ? captures::build(read.document, sampleRate, maxBlock)
                         : captures::build(read.document, 48000.0, 512);
        read.error = built.error;
    }
    if (read.capture == nullptr || built.models[0] == nullptr)
    {
        postMessage(pedal, read.error);
        return;
    }
    const auto capture = std::move(read.capture);

    const auto p = static_cast<std::size_t>(pedal);
    const unsigned int serial = captureSerials.fetch_add(1) + 1;
    {
        const juce::ScopedLock lock(captureLock);
        pedals[p].heldCapture = {capture, serial};
    }
    const int index = profileIndexFromRaw(params.profile(pedal).get());
    pedals[p].captureAnchor = index;
    pedals[p].requestedProfile = index;
    pedals[p].requestedCapture = serial;
    // A bypassed pedal plays nothing of what was just loaded on it: say so, or nothing seems to happen.
    const bool bypassed = params.bypass(pedal).isOn();
    postMessage(pedal, bypassed ? juce::String("Capture loaded. ") + parameter_ids::pedalName[pedal] +
                                      " is bypassed: press its footswitch to hear it."
                                : juce::String());
    if (!prepared || !installIfCurrent(pedal, std::move(built.models), generation, index, serial))
        pendingLoads.fetch_or(pedalBit(pedal)); // built for another rate: once more, for this one
}

bool CobblewortAudioProcessor::serveLoad(int pedal, unsigned int generation, double sampleRate, int maxBlock)
{
    // Already as asked (a request posted twice, by the parameter and by a restore): nothing to do.
    if (pedalAsRequested(pedal))
        return false;
    const auto p = static_cast<std::size_t>(pedal);
    const int index = clampProfile(pedals[p].requestedProfile.load());
    unsigned int serial = pedals[p].requestedCapture.load();

    ModelOwners models;
    if (const auto capture = heldCapture(pedal, serial))
    {
        auto built = captures::build(*capture, sampleRate, maxBlock);
        if (built.models[0] != nullptr)
            models = std::move(built.models);
        else
        {
            // A capture from a session that does not run here: the pedal plays the built-in
            // profile its parameter names, as a build without captures would.
            postMessage(pedal, built.error);
            unsigned int expected = serial;
            pedals[p].requestedCapture.compare_exchange_strong(expected, 0);
            serial = 0;
        }
    }
    else
        serial = 0;
    const bool capture = pedals[p].requestedCapture.load() != 0;
    if (serial == 0)
        models = loadProfileForChannels(index, sampleRate, maxBlock);
    installIfCurrent(pedal, std::move(models), generation, index, serial);
    // Models that were not installed are freed here, on the loader thread.
    return capture;
}

bool CobblewortAudioProcessor::pedalAsRequested(int pedal) const
{
    const auto p = static_cast<std::size_t>(pedal);
    return pedals[p].requestedProfile.load() == pedals[p].loadedProfile.load() &&
           pedals[p].requestedCapture.load() == pedals[p].loadedCapture.load();
}

bool CobblewortAudioProcessor::pedalsAsRequested() const
{
    return pedalAsRequested(0) && pedalAsRequested(1);
}

void CobblewortAudioProcessor::run()
{
    while (!threadShouldExit())
    {
        // Read before looking for work: a request posted after this wakes the wait below.
        const int rung = loaderDoorbell.load();
        loaderBusy = true;
        std::vector<FileRequest> files;
        {
            const juce::ScopedLock lock(captureLock);
            files.swap(fileRequests);
        }
        const int bits = pendingLoads.exchange(0);
        if (files.empty() && (bits == 0 || !prepared))
        {
            loaderBusy = false;
            loadsIdle.signal();
            // Idle: asleep until asked, at no cost at all.
            if (!threadShouldExit())
                loaderDoorbell.wait(rung);
            continue;
        }

        // Generation first, then the rate and block size stored before it (see prepareToPlay).
        const unsigned int generation = loadGeneration.load();
        const double sampleRate = loaderSampleRate.load();
        const int maxBlock = loaderBlockSize.load();

        for (const auto& request : files)
        {
            serveCaptureFile(request.pedal, request.file, generation, sampleRate, maxBlock);
            fileRequestsPending.fetch_sub(1);
        }
        bool readCapture = !files.empty();
        for (int pedal = 0; pedal < 2; ++pedal)
            if (prepared && (bits & pedalBit(pedal)) != 0)
                readCapture = serveLoad(pedal, generation, sampleRate, maxBlock) || readCapture;
        files.clear();
        if (readCapture)
            captures::returnFreedMemory();

        if (!prepared || pedalsAsRequested())
        {
            loaderBusy = false;
            loadsIdle.signal();
        }
        else
        {
            // A choice changed during the pass or a load was discarded: look at both again now.
            pendingLoads.fetch_or(pedalBit(0) | pedalBit(1));
        }
    }
}

bool CobblewortAudioProcessor::loadsSettled() const
{
    return !loaderBusy.load() && pendingLoads.load() == 0 && fileRequestsPending.load() == 0 &&
           (!prepared || pedalsAsRequested());
}

void CobblewortAudioProcessor::settleLoadsForOfflineBlock()
{
    // Only ever offline, where waiting is allowed. Called before the block takes its models, so
    // the installer never waits for this block in turn.
    if (loadsSettled())
        return;
    wakeLoader();
    waitForPendingModelLoads(offlineLoadWaitMs);
}

bool CobblewortAudioProcessor::waitForPendingModelLoads(int timeoutMs)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + std::max(timeoutMs, 0);
    for (;;)
    {
        if (loadsSettled())
            return true;

        const double left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return false;
        loadsIdle.wait(std::min(20.0, left));
    }
}
