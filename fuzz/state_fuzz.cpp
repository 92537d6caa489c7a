// libFuzzer target: arbitrary bytes as a saved state, through everything the plug-in does with a
// state before the parameter tree takes it: the blob checks, the XML parser, the captures that
// follow the text and the choice of known parameters, then a tree replaced the way the parameter
// tree replaces its own. Whatever comes in must be refused or restored, never crash, overflow the
// stack or hang.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CaptureState.h"
#include "StateBlob.h"
#include "StateFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const juce::StringArray ids{"input",         "pedalAProfile", "pedalAMix",    "pedalABypass",
                                       "pedalBProfile", "pedalBMix",     "pedalBBypass", "gateThreshold",
                                       "gateActive",    "tight",         "tone",         "mid",
                                       "shape",         "output"};
    const auto xml = state_blob::parse(data, size);
    if (xml == nullptr)
        return 0;
    // The captures after the text: refused, or read whole and written back to the same bytes.
    const auto captured = capture_state::read(data, size, state_blob::textLength(data, size));
    if (captured && !captured->empty())
    {
        juce::MemoryBlock again;
        capture_state::append(again, *captured);
        const auto* section =
            reinterpret_cast<const char*>(data) + 8 + state_blob::textLength(data, size) + 1;
        if (again.getSize() > size || std::memcmp(again.getData(), section, again.getSize()) != 0)
            __builtin_trap();
    }
    juce::ValueTree current("PARAMS");
    for (const auto& id : ids)
        current.appendChild(juce::ValueTree("PARAM", {{"id", id}, {"value", 0.0}}), nullptr);
    const auto state = state_blob::restoredParameters(*xml, current);
    // What the tree keeps is only what it knows, and it saves back to a parseable blob.
    for (const auto& child : state)
        if (!ids.contains(child.getProperty("id").toString()) || child.getNumProperties() > 2)
            __builtin_trap();
    juce::MemoryBlock saved;
    if (const auto again = state.createXml())
    {
        const auto text = again->toString(juce::XmlElement::TextFormat().singleLine()).toStdString();
        const auto blob = state_framing::framed(text);
        saved.append(blob.data(), blob.size());
    }
    if (saved.getSize() > 0 && state_blob::parse(saved.getData(), saved.getSize()) == nullptr)
        __builtin_trap();
    return 0;
}
