// The LV2 bundle as a plain LV2 host meets it, without JUCE's host in between: the manifest it
// reads, and the messages the plug-in sends on its first run. JUCE's host fills in defaults from
// the manifest itself; hosts such as Ardour and jalv show only what the plug-in sends.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "HostingSupport.h"

using namespace hosting;

namespace
{
// Also the prefix of the parameters' URIs, which are this, a colon and the parameter's id.
const std::string pluginUri = "https://quillfen.example/plugins/gritlantern";

// The host's side of LV2's URI-to-number mapping. Test and plug-in share one table, so their
// numbers can be compared directly. It must outlive the instance, which is given a pointer to it.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    // Static because LV2 calls it through a plain C function pointer; the handle carries the
    // object. The first URI gets 1, the second 2, and the first asked for again still gets 1.
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        const auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        // Starts at 1, as LV2 reserves 0 for "no mapping". Counting from the size gives unique
        // numbers because entries are never removed.
        const auto id = static_cast<LV2_URID>(ids.size() + 1);
        ids.emplace(uri, id);
        return id;
    }
    LV2_URID operator()(const std::string& uri) { return map(this, uri.c_str()); }
};

// Gives an empty string when the file cannot be read, so tests check for that before searching the
// text.
juce::String manifestText()
{
    return juce::File(lv2BundlePath).getChildFile("dsp.ttl").loadFileAsString();
}
} // namespace

TEST(Lv2Manifest, NamesTheMakersHomepageAndAddress)
{
    const auto ttl = manifestText();
    ASSERT_TRUE(ttl.isNotEmpty()) << lv2BundlePath;
    EXPECT_TRUE(ttl.contains("foaf:name \"Quillfen Sound\""));
    EXPECT_TRUE(ttl.contains("foaf:homepage <https://quillfen.example/>")) << ttl.substring(0, 2000);
    EXPECT_TRUE(ttl.contains("foaf:mbox <mailto:dev@quillfen.example>"));
    // An empty URI reference would mean that a homepage or address was written out blank.
    EXPECT_FALSE(ttl.contains("<>"));
}

// Follows LV2's own order of calls: instantiate, connect the ports, activate, run, deactivate,
// cleanup. What the plug-in sent is copied out of the output buffer before the checks.
TEST(Lv2Manifest, TheFirstRunSendsEveryParametersValue)
{
    // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, instead of at a
    // later call.
    void* library =
        dlopen(juce::File(lv2BundlePath).getChildFile("libGRITLANTERN.so").getFullPathName().toRawUTF8(),
               RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
    const auto descriptorOf = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(descriptorOf, nullptr);
    const LV2_Descriptor* descriptor = descriptorOf(0);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(std::string(descriptor->URI), pluginUri);

    UridMap uris;
    LV2_URID_Map map{&uris, &UridMap::map};
    const int32_t maxBlock = 512;
    // The option holds a pointer to maxBlock, not its value. The entry with key 0 ends the list.
    // The run below uses 256 frames, within the declared 512.
    const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, uris(LV2_BUF_SIZE__maxBlockLength),
                                           sizeof(int32_t), uris(LV2_ATOM__Int), &maxBlock},
                                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // The null pointer ends the list, as LV2 passes no count.
    const LV2_Feature* features[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};

    // LV2 requires the bundle path to end with a directory separator.
    const auto bundle = juce::File(lv2BundlePath).getFullPathName() + "/";
    LV2_Handle instance = descriptor->instantiate(descriptor, 44100.0, bundle.toRawUTF8(), features);
    ASSERT_NE(instance, nullptr);

    // Ports as the manifest numbers them: stereo audio in and out, then the event input and
    // output, latency, free-wheeling and enabled.
    constexpr uint32_t frames = 256;
    // The plug-in keeps the raw pointers it is given, so these buffers must not be resized or
    // destroyed before the run is over.
    std::vector<float> audio[4];
    for (uint32_t port = 0; port < 4; ++port)
    {
        audio[port].assign(frames, 0.0f);
        descriptor->connect_port(instance, port, audio[port].data());
    }
    alignas(8) std::vector<uint8_t> input(sizeof(LV2_Atom_Sequence), 0), output(1 << 16, 0);
    auto* in = reinterpret_cast<LV2_Atom_Sequence*>(input.data());
    in->atom.type = uris(LV2_ATOM__Sequence);
    // An empty sequence: the size covers the body's header and no events.
    in->atom.size = sizeof(LV2_Atom_Sequence_Body);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(output.data());
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    descriptor->connect_port(instance, 4, in);
    descriptor->connect_port(instance, 5, out);
    descriptor->connect_port(instance, 6, &latency);
    descriptor->connect_port(instance, 7, &freeWheeling);
    descriptor->connect_port(instance, 8, &enabled);

    descriptor->activate(instance);
    // Before a run, an output port's atom tells the plug-in how much room it has: type Chunk and
    // the 65536 bytes less the 8 of the atom header. The plug-in then writes its sequence over it,
    // so this must be set before every run.
    out->atom.type = uris(LV2_ATOM__Chunk);
    out->atom.size = static_cast<uint32_t>(output.size() - sizeof(LV2_Atom));
    descriptor->run(instance, frames);

    // Every parameter's plain value, as patch:Set messages.
    std::map<std::string, float> sent;
    // The table turned round, from number to URI. Built after the run, so that it includes the
    // URIs the plug-in itself mapped.
    std::map<LV2_URID, std::string> names;
    for (const auto& [uri, id] : uris.ids)
        names[id] = uri;
    LV2_ATOM_SEQUENCE_FOREACH(out, event)
    {
        if (event->body.type != uris(LV2_ATOM__Object))
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != uris(LV2_PATCH__Set))
            continue;
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // The final 0 ends the list of keys. A key the object lacks leaves its pointer null, hence
        // the checks that follow.
        lv2_atom_object_get(object, uris(LV2_PATCH__property), &property, uris(LV2_PATCH__value), &value, 0);
        if (property != nullptr && value != nullptr && value->type == uris(LV2_ATOM__Float))
            sent[names[reinterpret_cast<const LV2_Atom_URID*>(property)->body]] =
                reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    }
    descriptor->deactivate(instance);
    descriptor->cleanup(instance);

    // One fewer than the VST3 list, which adds the Bypass switch. The map is keyed by URI, so a
    // value sent twice counts once.
    EXPECT_EQ(sent.size(), 14u);
    // Plain values, not normalised ones: Pedal B is 9 here and 9/19 in the VST3 test, the gate
    // threshold -70 and not 0.3.
    const std::pair<const char*, float> expected[] = {
        {"pedalBProfile", 9.0f}, {"pedalBBypass", 1.0f}, {"gateThreshold", -70.0f},
        {"shape", 1.0f},         {"pedalAMix", 0.5f},    {"gateActive", 1.0f},
        {"input", 0.0f}};
    for (const auto& [id, value] : expected)
    {
        const auto found = sent.find(pluginUri + ":" + id);
        ASSERT_NE(found, sent.end()) << id;
        EXPECT_NEAR(found->second, value, 1e-4f) << id;
    }
}

// Runs the same checks on both formats, with the input off, the output off and both off.
TEST(Lv2Manifest, LayoutsWithADisabledMainBusAreRefused)
{
    auto lv2 = loadLv2();
    auto vst3 = load();
    ASSERT_TRUE(lv2 && vst3);
    for (auto* plugin : {lv2.get(), vst3.get()})
    {
        const auto stereo = juce::AudioChannelSet::stereo();
        const auto off = juce::AudioChannelSet::disabled();
        for (const auto& [input, output] : {std::pair{off, stereo}, {stereo, off}, {off, off}})
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(input);
            layout.outputBuses.add(output);
            EXPECT_FALSE(plugin->checkBusesLayoutSupported(layout))
                << plugin->getPluginDescription().pluginFormatName << " " << input.size() << " in, "
                << output.size() << " out";
            // Asking is not enough: setting such a layout must fail too, and the channel counts
            // below show that the refused attempts left the stereo layout in place.
            EXPECT_FALSE(plugin->setBusesLayout(layout));
        }
        EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
        EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
    }
}
