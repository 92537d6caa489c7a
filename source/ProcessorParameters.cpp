#include "ProcessorParameters.h"
#include "ParameterIds.h"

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
    : input(tree, parameter_ids::input), pedalAProfile(tree, parameter_ids::pedalAProfile),
      pedalAMix(tree, parameter_ids::pedalAMix), pedalABypass(tree, parameter_ids::pedalABypass),
      pedalBProfile(tree, parameter_ids::pedalBProfile), pedalBMix(tree, parameter_ids::pedalBMix),
      pedalBBypass(tree, parameter_ids::pedalBBypass), gateThreshold(tree, parameter_ids::gateThreshold),
      gateActive(tree, parameter_ids::gateActive), tight(tree, parameter_ids::tight),
      tone(tree, parameter_ids::tone), mid(tree, parameter_ids::mid), shape(tree, parameter_ids::shape),
      output(tree, parameter_ids::output)
{
}
