/*
 * Loads plug-in bundles through JUCE's host classes and reaches past them to the raw VST3
 * interfaces underneath. The bundle paths must be set before a loader runs: load() builds its
 * instance from what describe() finds by scanning the VST3 bundle, while loadLv2() scans and
 * builds in one call. Saved state passes through MemoryStream, which the component sees as an
 * IBStream and the caller reads as plain bytes. A failed load comes back as a null pointer, so
 * callers check before they use the instance.
 */
#include "HostingSupport.h"

#include <algorithm>
#include <cmath>

namespace hosting
{
juce::String bundlePath;
juce::String lv2BundlePath;
juce::String fixturesPath;

namespace
{
// The interface IDs, spelled out here: the SDK only declares them.
const Steinberg::TUID audioProcessorIid = INLINE_UID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
const Steinberg::TUID streamIid = INLINE_UID(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
// These two are the only interfaces MemoryStream::queryInterface answers to; they are compared
// byte for byte.
const Steinberg::TUID unknownIid = INLINE_UID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
} // namespace

// Insists on exactly one plug-in type: a wrong path (none found) and a bundle with several both
// give null.
std::unique_ptr<juce::PluginDescription> describe()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundlePath);
    if (found.size() != 1)
        return nullptr;
    // A copy, because the OwnedArray deletes its descriptions when this function returns.
    return std::make_unique<juce::PluginDescription>(*found[0]);
}

std::unique_ptr<juce::AudioPluginInstance> load(double rate, int block)
{
    const auto description = describe();
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription(*description, rate, block, error);
}

// LV2 plug-ins are found by URI, not by file, so the folder that holds the bundle is searched
// first: for /x/Some.lv2 that is /x. Without that search the lookup by URI would have nothing to
// find.
std::unique_ptr<juce::AudioPluginInstance> loadLv2(double rate, int block)
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins(
        juce::FileSearchPath(juce::File(lv2BundlePath).getParentDirectory().getFullPathName()), false, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, "https://quillfen.example/plugins/gritlantern");
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*found[0], rate, block, error);
}

// Partial k starts at 1/k and decays at 3k per second, so the high ones die first: after one
// second the fundamentals are at about 5 % of their start (e^-3).
juce::AudioBuffer<float> phrase(double rate, int samples)
{
    juce::AudioBuffer<float> b(2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        double x = 0.0;
        for (int k = 1; k <= 6; ++k)
            x += std::exp(-3.0 * k * t) / k *
                 (std::sin(2.0 * M_PI * 82.41 * k * t) + std::sin(2.0 * M_PI * 110.0 * k * t));
        b.setSample(0, i, static_cast<float>(0.3 * x));
        // The right channel is the left at 0.28/0.3, about 0.6 dB lower, so swapped or merged
        // channels show up in a comparison.
        b.setSample(1, i, static_cast<float>(0.28 * x));
    }
    return b;
}

// The match is exact and case-sensitive; 100 is the longest name asked for, so names are not cut
// short. Null when nothing matches.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

// Returns at once, without running the loop, if the latency already matches. A timeout is not
// reported, so callers compare the latency themselves afterwards.
void settleLatency(juce::AudioPluginInstance& plugin, int latency)
{
    for (int wait = 0; wait < 100 && plugin.getLatencySamples() != latency; ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
}

// The sine's phase runs on across blocks (round * 256 + i), so no clicks arise at block edges.
// Stops at the first NaN or infinity.
bool playsSineFinitely(juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    float energy = 0.0f;
    for (int round = 0; round < blocks; ++round)
    {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample(c, i, 0.3f * std::sin(0.05f * static_cast<float>(round * 256 + i)));
        plugin.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                if (!std::isfinite(block.getSample(c, i)))
                    return false;
        // Sums the left channel's RMS per block. An unchanged 0.3 sine gives about 0.21 a block,
        // so one such block passes the 0.1 limit; over 40 blocks an average above 0.0025 is
        // enough.
        energy += block.getRMSLevel(0, 0, 256);
    }
    return energy > 0.1f;
}

// blockSize must be above zero or the loop never advances. 1000 samples in blocks of 256 become
// 256, 256, 256 and 232.
void processInBlocks(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& signal, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, signal.getNumSamples() - start);
        // This buffer refers to the signal's own memory from `start` on, which is how the output
        // lands in place.
        juce::AudioBuffer<float> block(signal.getArrayOfWritePointers(), 2, start, n);
        plugin.processBlock(block, midi);
    }
}

// Valid for VST3 instances only: the cast cannot check what the untyped pointer refers to. The
// pointer is borrowed, so callers do not release it.
Steinberg::Vst::IComponent* component(juce::AudioPluginInstance& plugin)
{
    return static_cast<Steinberg::Vst::IComponent*>(plugin.getPlatformSpecificData());
}

// Null when there is no component or it lacks the interface. The result must not outlive the
// plug-in.
Steinberg::Vst::IAudioProcessor* audioProcessor(juce::AudioPluginInstance& plugin)
{
    void* result = nullptr;
    if (auto* c = component(plugin);
        c == nullptr || c->queryInterface(audioProcessorIid, &result) != Steinberg::kResultOk)
        return nullptr;
    auto* processor = static_cast<Steinberg::Vst::IAudioProcessor*>(result);
    processor->release(); // the instance keeps its own reference for the test's lifetime
    return processor;
}

std::vector<char> componentState(juce::AudioPluginInstance& plugin)
{
    MemoryStream stream;
    component(plugin)->getState(&stream);
    return stream.bytes;
}

// The stream copies the data and starts at position 0, so the component reads the state from its
// first byte.
Steinberg::tresult setComponentState(juce::AudioPluginInstance& plugin, const void* data, std::size_t size)
{
    MemoryStream stream(data, size);
    return component(plugin)->setState(&stream);
}

// Input and output share the same channel pointers, which makes the call in place. start +
// numSamples must fit in the buffer. Zero-initialising ProcessData leaves the parameter, event and
// context pointers null.
Steinberg::tresult processRaw(Steinberg::Vst::IAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                              int start, int numSamples)
{
    float* channels[2] = {buffer.getWritePointer(0, start), buffer.getWritePointer(1, start)};
    Steinberg::Vst::AudioBusBuffers in{}, out{};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = out.channelBuffers32 = channels;
    Steinberg::Vst::ProcessData data{};
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    return processor.process(data);
}

MemoryStream::MemoryStream(const void* data, std::size_t size)
    : bytes(static_cast<const char*>(data), static_cast<const char*>(data) + size)
{
}

// Hands out `this` without counting: addRef and release do nothing, and the stream lives as long
// as its owner's scope.
Steinberg::tresult PLUGIN_API MemoryStream::queryInterface(const Steinberg::TUID iid, void** obj)
{
    if (std::memcmp(iid, streamIid, sizeof(Steinberg::TUID)) == 0 ||
        std::memcmp(iid, unknownIid, sizeof(Steinberg::TUID)) == 0)
    {
        *obj = this;
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

// Reads what is left at most: with 10 bytes, position 8 and a request for 4, it gives 2. At the
// end it still returns kResultOk with a count of 0. The subtraction relies on position never
// passing bytes.size(), which seek and write maintain.
Steinberg::tresult PLUGIN_API MemoryStream::read(void* buffer, Steinberg::int32 numBytes,
                                                 Steinberg::int32* numBytesRead)
{
    const auto n =
        std::min<std::size_t>(numBytes > 0 ? static_cast<std::size_t>(numBytes) : 0, bytes.size() - position);
    std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<Steinberg::int32>(n);
    return Steinberg::kResultOk;
}

// Overwrites from the current position and grows only when needed: 10 bytes, position 8 and 4
// written make 12. A negative count writes nothing.
Steinberg::tresult PLUGIN_API MemoryStream::write(void* buffer, Steinberg::int32 numBytes,
                                                  Steinberg::int32* numBytesWritten)
{
    const auto n = static_cast<std::size_t>(std::max(numBytes, 0));
    if (position + n > bytes.size())
        bytes.resize(position + n);
    std::memcpy(bytes.data() + position, buffer, n);
    position += n;
    if (numBytesWritten != nullptr)
        *numBytesWritten = static_cast<Steinberg::int32>(n);
    return Steinberg::kResultOk;
}

// The end itself is a legal target, anything beyond it is not: with 10 bytes, -4 from the end
// gives 6, while +1 is refused and leaves position and result untouched. Modes other than current
// and end count from the start.
Steinberg::tresult PLUGIN_API MemoryStream::seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                                 Steinberg::int64* result)
{
    const auto base = mode == kIBSeekCur
                          ? static_cast<Steinberg::int64>(position)
                          : (mode == kIBSeekEnd ? static_cast<Steinberg::int64>(bytes.size()) : 0);
    const auto target = base + pos;
    if (target < 0 || target > static_cast<Steinberg::int64>(bytes.size()))
        return Steinberg::kResultFalse;
    position = static_cast<std::size_t>(target);
    if (result != nullptr)
        *result = target;
    return Steinberg::kResultTrue;
}

Steinberg::tresult PLUGIN_API MemoryStream::tell(Steinberg::int64* pos)
{
    if (pos != nullptr)
        *pos = static_cast<Steinberg::int64>(position);
    return Steinberg::kResultOk;
}
} // namespace hosting
