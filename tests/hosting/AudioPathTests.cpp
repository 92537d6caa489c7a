// The audio path of the real bundle as hosts drive it: the host's bypass, rates far from the usual,
// blocks longer than announced, and the whole VST3 process call in steady state.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "HostingSupport.h"

using namespace hosting;

namespace
{
// Uniform noise in -0.4 to just under 0.4, the same for the same seed, so separate runs can be
// compared sample by sample. A draw of 0.75 gives 0.4 * (1.5 - 1) = 0.2. One generator fills
// channel 0, then channel 1, so the channels differ and a swap would show.
juce::AudioBuffer<float> noise(int samples, int seed)
{
    juce::Random rng(seed);
    juce::AudioBuffer<float> b(2, samples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, 0.4f * (2.0f * rng.nextFloat() - 1.0f));
    return b;
}

// Two digits for each byte: the padding keeps a leading zero, so a byte of 1 gives "01" and 16
// bytes give 32 digits. The cast keeps bytes above 127 from being read as negative.
std::string hex(const char* bytes, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += juce::String::toHexString(static_cast<unsigned char>(bytes[i])).paddedLeft('0', 2).toStdString();
    return s;
}
} // namespace

TEST(HostedAudio, FactoryIdentityIsPinned)
{
    // Saved projects find the plug-in by these IDs: changing one orphans every session.
    const auto library = bundlePath + "/Contents/x86_64-linux/GRITLANTERN.so";
    // RTLD_NOW resolves the library's functions here, so a missing one fails at this load with a
    // message from dlerror, not at a later call.
    void* handle = dlopen(library.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    Steinberg::PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Quillfen Sound");
    ASSERT_EQ(factory->countClasses(), 2);
    const struct
    {
        const char* category;
        const char* cid;
    } expected[] = {{"Audio Module Class", "abcdef019182faeb516c666e674c7434"},
                    {"Component Controller Class", "abcdef011234abcd516c666e674c7434"}};
    // Classes are matched by index, so their order in the factory is pinned along with their IDs.
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo classInfo{};
        ASSERT_EQ(factory->getClassInfo(i, &classInfo), Steinberg::kResultOk);
        // Category and name are terminated strings; the class ID is 16 raw bytes without a
        // terminator, so it is compared as hex text.
        EXPECT_STREQ(classInfo.category, expected[i].category);
        EXPECT_STREQ(classInfo.name, "GRITLANTERN");
        EXPECT_EQ(hex(classInfo.cid, 16), expected[i].cid) << classInfo.category;
    }
    // The factory's code lives in the library, so it has to be released before the library is
    // unloaded.
    factory->release();
    dlclose(handle);
}

// Reported latency per host rate: twice one pedal's resampling delay.
const struct
{
    double rate;
    int latency;
} latencies[] = {{8000.0, 18}, {11025.0, 18}, {44100.0, 38}, {96000.0, 84}, {384000.0, 324}};

// Bypassed output must be the input delayed by exactly the reported latency. At 44.1 kHz samples 0
// to 37 are silent and sample 38 equals input sample 0, with no tolerance.
TEST(HostedAudio, HostBypassPlaysTheInputOnTimeAtEveryRate)
{
    for (const auto& [rate, latency] : latencies)
    {
        auto plugin = load(rate, 256);
        ASSERT_NE(plugin, nullptr);
        auto* bypass = findParameter(*plugin, "Bypass");
        ASSERT_NE(bypass, nullptr);
        plugin->prepareToPlay(rate, 256);
        bypass->setValueNotifyingHost(1.0f);
        settleLatency(*plugin, latency);
        EXPECT_EQ(plugin->getLatencySamples(), latency) << rate;

        const auto input = noise(4096, 3);
        auto out = input;
        processInBlocks(*plugin, out, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ(out.getSample(c, i), i < latency ? 0.0f : input.getSample(c, i - latency))
                    << rate << " Hz, " << c << ":" << i;
        plugin->releaseResources();
    }
}

TEST(HostedAudio, LowAndHighRatesPlayTheSameWhateverTheBlockSize)
{
    for (const auto& c : latencies)
    {
        std::vector<juce::AudioBuffer<float>> outputs;
        for (const int block : {512, 64})
        {
            // A fresh instance for each block size, both prepared for 512, so no audio state
            // carries over and the size of the calls is the one difference: 16 calls of 512
            // against 128 of 64.
            auto plugin = load(c.rate, 512);
            ASSERT_NE(plugin, nullptr);
            plugin->prepareToPlay(c.rate, 512);
            settleLatency(*plugin, c.latency);
            EXPECT_EQ(plugin->getLatencySamples(), c.latency) << c.rate;
            auto out = noise(8192, 5);
            processInBlocks(*plugin, out, block);
            outputs.push_back(out);
            plugin->releaseResources();
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 8192; ++i)
            {
                // Two equal infinities would pass the comparison below, so finiteness is checked
                // on its own.
                ASSERT_TRUE(std::isfinite(outputs[0].getSample(ch, i)));
                ASSERT_EQ(outputs[0].getSample(ch, i), outputs[1].getSample(ch, i)) << c.rate << " Hz, " << i;
            }
        // Two silent outputs would also match. The second half is measured, well past the longest
        // latency of 324 samples.
        EXPECT_GT(outputs[0].getRMSLevel(0, 4096, 4096), 0.01f) << c.rate;
    }
}

TEST(HostedAudio, BlocksLongerThanAnnouncedAreProcessedWhole)
{
    // Prepared for 512; the host then sends 1024, 4096 and 65536 samples at once. The wrapper's
    // scratch channels must take them, and the result must be what 512-sample blocks give.
    const auto input = noise(65536 + 4096 + 1024, 7);
    auto longBlocks = load(44100.0, 512);
    auto shortBlocks = load(44100.0, 512);
    ASSERT_TRUE(longBlocks && shortBlocks);
    longBlocks->prepareToPlay(44100.0, 512);
    shortBlocks->prepareToPlay(44100.0, 512);
    auto* processorLong = audioProcessor(*longBlocks);
    auto* processorShort = audioProcessor(*shortBlocks);
    ASSERT_TRUE(processorLong && processorShort);

    auto a = input;
    int start = 0;
    // The blocks start at 0, 1024 and 5120 and end at 70656, the whole input, so every sample of
    // the buffer is processed before the comparison.
    for (const int n : {1024, 4096, 65536})
    {
        ASSERT_EQ(processRaw(*processorLong, a, start, n), Steinberg::kResultTrue);
        start += n;
    }
    auto b = input;
    // 70656 is 138 blocks of 512; the min would shorten a last block if the input length changed.
    for (int s = 0; s < b.getNumSamples(); s += 512)
        ASSERT_EQ(processRaw(*processorShort, b, s, std::min(512, b.getNumSamples() - s)),
                  Steinberg::kResultTrue);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << c << ":" << i;
    EXPECT_GT(a.getRMSLevel(0, 0, a.getNumSamples()), 0.01f);
}

TEST(HostedAudio, TheWholeProcessCallAllocatesNothingInSteadyState)
{
    auto plugin = load(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(44100.0, 512);
    auto* processor = audioProcessor(*plugin);
    ASSERT_NE(processor, nullptr);
    auto signal = noise(512 * 60, 9);
    // The first 20 of the 60 blocks run uncounted, so one-time allocations at the start don't fail
    // the test.
    for (int s = 0; s < 512 * 20; s += 512) // warm-up
        processRaw(*processor, signal, s, 512);

    std::size_t allocations = 0;
    for (int s = 512 * 20; s < signal.getNumSamples(); s += 512)
    {
        // Counting wraps the process call alone, and the sum over 40 blocks must be zero, so a
        // single allocation in one block fails.
        malloc_count::start();
        processRaw(*processor, signal, s, 512);
        allocations += malloc_count::stop();
    }
    EXPECT_EQ(allocations, 0u);

    // The counter does see allocations made inside the bundle: saving a state builds XML.
    MemoryStream stream;
    // A state above 65536 bytes would make the stream grow, and that allocation alone could
    // satisfy the check below.
    stream.bytes.reserve(1 << 16); // so the stream itself does not allocate
    malloc_count::start();
    component(*plugin)->getState(&stream);
    EXPECT_GT(malloc_count::stop(), 0u);
}
