/*
 * Holds the built-in presets as short lists of settings and turns one into a state blob. The list
 * is built once, with profile names looked up as indices into the catalogue. stateOf then walks
 * the processor's parameters, not the preset's list, so that each ranged parameter gets a value:
 * its default, or the preset's where one is named. The live parameters are only read, so nothing
 * changes until the blob is loaded.
 */
#include "FactoryPresets.h"

#include <algorithm>
#include <cstring>

#include "../ParameterIds.h"
#include "../models/ProfileCatalogue.h"

namespace presets
{
namespace
{
// Gives a profile's position in profiles::names as the parameter's value: "BOOST" is 0 and "SPARK"
// is 19. Because presets go by name, they follow along if the catalogue is reordered. The name
// must be one from that list.
float profile(const char* name)
{
    // The names are plain C strings, so strcmp is needed; == would compare addresses.
    const auto found = std::find_if(profiles::names.begin(), profiles::names.end(),
                                    [name](const char* n) { return std::strcmp(n, name) == 0; });
    jassert(found != profiles::names.end());
    return static_cast<float>(found - profiles::names.begin());
}

// Pedal A feeds pedal B. B is on only where a preset names its profile.
std::vector<FactoryPreset> makeFactory()
{
    // Values are in each parameter's own units, not normalised to 0 to 1. A preset that uses pedal
    // B has to write pedalBBypass as 0 besides naming the profile; without that line stateOf would
    // fill in the default bypass setting. Anything else left out also takes its default, so
    // changing a parameter's default changes the presets that don't name it.
    return {
        {"Clean sparkle",
         {{parameter_ids::pedalAProfile, profile("SPARK")},
          {parameter_ids::pedalAMix, 0.6f},
          {parameter_ids::gateThreshold, -78.0f},
          {parameter_ids::tone, 12.0f}}},
        {"Blues breakup",
         {{parameter_ids::pedalAProfile, profile("KENT")},
          {parameter_ids::pedalAMix, 0.85f},
          {parameter_ids::mid, 1.5f},
          {parameter_ids::shape, 0.8f}}},
        {"Classic overdrive",
         {{parameter_ids::pedalAProfile, profile("CLSSC")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::mid, 1.0f}}},
        {"Transparent push",
         {{parameter_ids::pedalAProfile, profile("GRAY")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::input, 2.0f}}},
        {"Glassy chime",
         {{parameter_ids::pedalAProfile, profile("GLASS")},
          {parameter_ids::pedalAMix, 0.8f},
          {parameter_ids::pedalBProfile, profile("LINE")},
          {parameter_ids::pedalBBypass, 0.0f},
          {parameter_ids::pedalBMix, 0.5f},
          {parameter_ids::tone, 15.0f}}},
        {"Boosted screamer",
         {{parameter_ids::pedalAProfile, profile("BOOST")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::pedalBProfile, profile("GREEN")},
          {parameter_ids::pedalBBypass, 0.0f},
          {parameter_ids::pedalBMix, 1.0f},
          {parameter_ids::tight, 0.08f},
          {parameter_ids::output, -2.0f}}},
        {"Texas crunch",
         {{parameter_ids::pedalAProfile, profile("PUSH")},
          {parameter_ids::pedalAMix, 0.7f},
          {parameter_ids::pedalBProfile, profile("DRIVE")},
          {parameter_ids::pedalBBypass, 0.0f},
          {parameter_ids::pedalBMix, 1.0f},
          {parameter_ids::tone, 5.0f},
          {parameter_ids::output, -2.0f}}},
        {"Tight metal rhythm",
         {{parameter_ids::pedalAProfile, profile("PREC")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::pedalBProfile, profile("GNAR")},
          {parameter_ids::pedalBBypass, 0.0f},
          {parameter_ids::pedalBMix, 1.0f},
          {parameter_ids::gateThreshold, -55.0f},
          {parameter_ids::tight, 0.12f},
          {parameter_ids::tone, 10.0f},
          {parameter_ids::mid, -2.0f},
          {parameter_ids::shape, 0.7f},
          {parameter_ids::output, -4.0f}}},
        {"Modern high gain",
         {{parameter_ids::pedalAProfile, profile("SCREM")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::pedalBProfile, profile("HAMRD")},
          {parameter_ids::pedalBBypass, 0.0f},
          {parameter_ids::pedalBMix, 0.8f},
          {parameter_ids::gateThreshold, -58.0f},
          {parameter_ids::tight, 0.1f},
          {parameter_ids::output, -4.0f}}},
        {"Singing lead",
         {{parameter_ids::pedalAProfile, profile("SING")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::pedalBProfile, profile("PUSH")},
          {parameter_ids::pedalBBypass, 0.0f},
          {parameter_ids::pedalBMix, 0.6f},
          {parameter_ids::mid, 3.0f},
          {parameter_ids::shape, 0.6f},
          {parameter_ids::output, -3.0f}}},
        {"Fuzz wall",
         {{parameter_ids::pedalAProfile, profile("LOVE")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::gateThreshold, -60.0f},
          {parameter_ids::mid, 2.0f}}},
        {"Dark doom",
         {{parameter_ids::pedalAProfile, profile("FATTY")},
          {parameter_ids::pedalAMix, 1.0f},
          {parameter_ids::pedalBProfile, profile("FULL")},
          {parameter_ids::pedalBBypass, 0.0f},
          {parameter_ids::pedalBMix, 0.7f},
          {parameter_ids::tone, -25.0f},
          {parameter_ids::output, -3.0f}}},
    };
}
} // namespace

const std::vector<FactoryPreset>& factory()
{
    // Built on the first call, which the language makes thread-safe for a local static. Later
    // calls return the same list, so references to its presets stay valid while the program runs.
    static const std::vector<FactoryPreset> list = makeFactory();
    return list;
}

juce::MemoryBlock stateOf(const FactoryPreset& preset, juce::AudioProcessorValueTreeState& parameters)
{
    // The root takes the live tree's type as its tag, so the blob has the same root name as the
    // state it stands in for.
    juce::XmlElement root(parameters.state.getType());
    for (auto* parameter : parameters.processor.getParameters())
    {
        // Parameters that are not ranged have no conversion to real-world values and are left out
        // of the blob.
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        // getDefaultValue is normalised, while presets and the saved state hold real-world values.
        // On a linear range from -12 to 12, for instance, a default of 0.5 becomes 0.
        float value = ranged->convertFrom0to1(ranged->getDefaultValue());
        // The search does not stop at a match, so if a preset named a parameter twice the later
        // value would win. A setting whose id fits no parameter has no effect.
        for (const auto& setting : preset.settings)
            if (ranged->paramID == setting.id)
                value = setting.value;
        // The PARAM tag with its id and value attributes is the layout
        // AudioProcessorValueTreeState uses for its own parameters; other names would not be
        // matched on loading.
        auto* child = root.createNewChildElement("PARAM");
        child->setAttribute("id", ranged->paramID);
        child->setAttribute("value", value);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(root, blob);
    return blob;
}
} // namespace presets
