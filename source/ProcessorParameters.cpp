/*
 * Looks up each parameter by ID once, so that later reads touch only a cached atomic pointer and
 * three floats; the tree owns the atomics and must outlive these objects.
 */
#include "ProcessorParameters.h"
#include "ParameterIds.h"

#include <stdexcept>

ClampedParameter::ClampedParameter(juce::AudioProcessorValueTreeState& tree, const char* parameterID)
{
    auto* parameter = tree.getParameter(parameterID);
    value = tree.getRawParameterValue(parameterID);
    // Must come before the range is read, since parameter is dereferenced there.
    if (parameter == nullptr || value == nullptr)
        throw std::invalid_argument(std::string("no parameter '") + parameterID + "'");
    const auto& range = parameter->getNormalisableRange();
    minimum = range.start;
    maximum = range.end;
    // The default is stored normalised but the slot holds real units: on a linear -20 to 20 range,
    // 0.5 becomes 0.
    fallback = parameter->convertFrom0to1(parameter->getDefaultValue());
}

// One unknown ID throws out of the initialiser list, so no partly bound set ever exists.
ProcessorParameters::ProcessorParameters(juce::AudioProcessorValueTreeState& tree)
    : input(tree, parameter_ids::input), gateThreshold(tree, parameter_ids::gateThreshold),
      gateActive(tree, parameter_ids::gateActive), tight(tree, parameter_ids::tight),
      tone(tree, parameter_ids::tone), mid(tree, parameter_ids::mid), shape(tree, parameter_ids::shape),
      output(tree, parameter_ids::output), profiles{{tree, parameter_ids::profile[0]},
                                                    {tree, parameter_ids::profile[1]}},
      mixes{{tree, parameter_ids::mix[0]}, {tree, parameter_ids::mix[1]}},
      bypasses{{tree, parameter_ids::bypass[0]}, {tree, parameter_ids::bypass[1]}}
{
}
