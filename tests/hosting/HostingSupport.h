#pragma once

// Shared by the hosting tests: the bundle under test, loading it as a JUCE host does, and direct
// access to its VST3 interfaces for what JUCE's host side would hide (raw process calls, the
// component's own state, the factory).

#include <cstring>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

namespace hosting
{
// The bundles under test and the shared fixtures folder, given on the command line.
extern juce::String bundlePath;
extern juce::String lv2BundlePath;
extern juce::String fixturesPath;

std::unique_ptr<juce::PluginDescription> describe();
std::unique_ptr<juce::AudioPluginInstance> load(double rate = 44100.0, int block = 512);
// The LV2 bundle through JUCE's LV2 hosting.
std::unique_ptr<juce::AudioPluginInstance> loadLv2(double rate = 44100.0, int block = 512);

// A pluck-like test phrase: decaying partials of a low E and an A, left and right a little apart.
juce::AudioBuffer<float> phrase(double rate, int samples);
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& name);

// Runs the message loop until the plug-in reports `latency` or a second has passed: the wrapper
// tells the host through a restart request that arrives on the message thread.
void settleLatency(juce::AudioPluginInstance& plugin, int latency);

// Plays a 0.3 sine through the instance in `blocks` blocks of 256 samples: true when every output
// sample is finite and some signal comes out.
bool playsSineFinitely(juce::AudioPluginInstance& plugin, int blocks);

// Processes a stereo signal in place, in blocks of blockSize (the last one shorter).
void processInBlocks(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& signal, int blockSize);

// The component behind a JUCE-hosted VST3 instance, and its audio processor interface.
Steinberg::Vst::IComponent* component(juce::AudioPluginInstance& plugin);
Steinberg::Vst::IAudioProcessor* audioProcessor(juce::AudioPluginInstance& plugin);

// The component's own state, as the wrapper writes it, and restoring one into it.
std::vector<char> componentState(juce::AudioPluginInstance& plugin);
Steinberg::tresult setComponentState(juce::AudioPluginInstance& plugin, const void* data, std::size_t size);

// One raw VST3 process call on stereo float buffers, in place.
Steinberg::tresult processRaw(Steinberg::Vst::IAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                              int start, int numSamples);

// A minimal growable IBStream over memory.
class MemoryStream : public Steinberg::IBStream
{
  public:
    MemoryStream() = default;
    MemoryStream(const void* data, std::size_t size);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode,
                                       Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

    std::vector<char> bytes;

  private:
    std::size_t position = 0;
};
} // namespace hosting

// Allocations made by the calling thread while counting is on (see MallocCounter.cpp).
namespace malloc_count
{
void start() noexcept;
std::size_t stop() noexcept;
} // namespace malloc_count
