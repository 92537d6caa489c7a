#include "ProcessorParameters.h"

#include <stdexcept>

ClampedParameter::ClampedParameter(juce::AudioProcessorValueTreeState& tree, const char* parameterID)
{
    auto* parameter = tree.getParameter(parameterID);
    value = tree.getRawParameterValue(parameterID);
    if (parameter == nullptr || value == nullptr)
        throw std::invalid_argument(std::string("no parameter '") + parameterID + "'");
    const auto& range = parameter->getNormalisableRange();
    minimum = range.start;
    maximum = range.end;
    fallback = parameter->convertFrom0to1(parameter->getDefaultValue());
}

ProcessorParameters::ProcessorParameters(juce::AudioProcessorValueTreeState& tree)
    : input(tree, "input"), pedalAProfile(tree, "pedalAProfile"), pedalAMix(tree, "pedalAMix"),
      pedalABypass(tree, "pedalABypass"), pedalBProfile(tree, "pedalBProfile"), pedalBMix(tree, "pedalBMix"),
      pedalBBypass(tree, "pedalBBypass"), gateThreshold(tree, "gateThreshold"),
      gateActive(tree, "gateActive"), tight(tree, "tight"), tone(tree, "tone"), mid(tree, "mid"),
      shape(tree, "shape"), output(tree, "output")
{
}
