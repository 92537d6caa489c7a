#include "FactoryPresets.h"

#include <algorithm>
#include <cstring>

#include "../models/ProfileCatalogue.h"

namespace presets
{
namespace
{
float profile(const char* name)
{
    const auto found = std::find_if(profiles::names.begin(), profiles::names.end(),
                                    [name](const char* n) { return std::strcmp(n, name) == 0; });
    jassert(found != profiles::names.end());
    return static_cast<float>(found - profiles::names.begin());
}

// Pedal A feeds pedal B. B is on only where a preset names its profile.
std::vector<FactoryPreset> makeFactory()
{
    return {
        {"Clean sparkle",
         {{"pedalAProfile", profile("SPARK")},
          {"pedalAMix", 0.6f},
          {"gateThreshold", -78.0f},
          {"tone", 12.0f}}},
        {"Blues breakup",
         {{"pedalAProfile", profile("KENT")}, {"pedalAMix", 0.85f}, {"mid", 1.5f}, {"shape", 0.8f}}},
        {"Classic overdrive", {{"pedalAProfile", profile("CLSSC")}, {"pedalAMix", 1.0f}, {"mid", 1.0f}}},
        {"Transparent push", {{"pedalAProfile", profile("GRAY")}, {"pedalAMix", 1.0f}, {"input", 2.0f}}},
        {"Glassy chime",
         {{"pedalAProfile", profile("GLASS")},
          {"pedalAMix", 0.8f},
          {"pedalBProfile", profile("LINE")},
          {"pedalBBypass", 0.0f},
          {"pedalBMix", 0.5f},
          {"tone", 15.0f}}},
        {"Boosted screamer",
         {{"pedalAProfile", profile("BOOST")},
          {"pedalAMix", 1.0f},
          {"pedalBProfile", profile("GREEN")},
          {"pedalBBypass", 0.0f},
          {"pedalBMix", 1.0f},
          {"tight", 0.08f},
          {"output", -2.0f}}},
        {"Texas crunch",
         {{"pedalAProfile", profile("PUSH")},
          {"pedalAMix", 0.7f},
          {"pedalBProfile", profile("DRIVE")},
          {"pedalBBypass", 0.0f},
          {"pedalBMix", 1.0f},
          {"tone", 5.0f},
          {"output", -2.0f}}},
        {"Tight metal rhythm",
         {{"pedalAProfile", profile("PREC")},
          {"pedalAMix", 1.0f},
          {"pedalBProfile", profile("GNAR")},
          {"pedalBBypass", 0.0f},
          {"pedalBMix", 1.0f},
          {"gateThreshold", -55.0f},
          {"tight", 0.12f},
          {"tone", 10.0f},
          {"mid", -2.0f},
          {"shape", 0.7f},
          {"output", -4.0f}}},
        {"Modern high gain",
         {{"pedalAProfile", profile("SCREM")},
          {"pedalAMix", 1.0f},
          {"pedalBProfile", profile("HAMRD")},
          {"pedalBBypass", 0.0f},
          {"pedalBMix", 0.8f},
          {"gateThreshold", -58.0f},
          {"tight", 0.1f},
          {"output", -4.0f}}},
        {"Singing lead",
         {{"pedalAProfile", profile("SING")},
          {"pedalAMix", 1.0f},
          {"pedalBProfile", profile("PUSH")},
          {"pedalBBypass", 0.0f},
          {"pedalBMix", 0.6f},
          {"mid", 3.0f},
          {"shape", 0.6f},
          {"output", -3.0f}}},
        {"Fuzz wall",
         {{"pedalAProfile", profile("LOVE")}, {"pedalAMix", 1.0f}, {"gateThreshold", -60.0f}, {"mid", 2.0f}}},
        {"Dark doom",
         {{"pedalAProfile", profile("FATTY")},
          {"pedalAMix", 1.0f},
          {"pedalBProfile", profile("FULL")},
          {"pedalBBypass", 0.0f},
          {"pedalBMix", 0.7f},
          {"tone", -25.0f},
          {"output", -3.0f}}},
    };
}
} // namespace

const std::vector<FactoryPreset>& factory()
{
    static const std::vector<FactoryPreset> list = makeFactory();
    return list;
}

juce::MemoryBlock stateOf(const FactoryPreset& preset, juce::AudioProcessorValueTreeState& parameters)
{
    juce::XmlElement root(parameters.state.getType());
    for (auto* parameter : parameters.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        float value = ranged->convertFrom0to1(ranged->getDefaultValue());
        for (const auto& setting : preset.settings)
            if (ranged->paramID == setting.id)
                value = setting.value;
        auto* child = root.createNewChildElement("PARAM");
        child->setAttribute("id", ranged->paramID);
        child->setAttribute("value", value);
    }
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(root, blob);
    return blob;
}
} // namespace presets
