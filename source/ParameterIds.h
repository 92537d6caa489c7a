#pragma once

#include <cstddef>

// Every parameter's ID, as hosts, saved sessions and presets know it. An ID never changes once
// shipped: a session restores its settings through them.
namespace parameter_ids
{
inline constexpr const char* input = "input";
inline constexpr const char* pedalAProfile = "pedalAProfile";
inline constexpr const char* pedalAMix = "pedalAMix";
inline constexpr const char* pedalABypass = "pedalABypass";
inline constexpr const char* pedalBProfile = "pedalBProfile";
inline constexpr const char* pedalBMix = "pedalBMix";
inline constexpr const char* pedalBBypass = "pedalBBypass";
inline constexpr const char* gateThreshold = "gateThreshold";
inline constexpr const char* gateActive = "gateActive";
inline constexpr const char* tight = "tight";
inline constexpr const char* tone = "tone";
inline constexpr const char* mid = "mid";
inline constexpr const char* shape = "shape";
inline constexpr const char* output = "output";

// A pedal's own parameters by its index (0 = A, 1 = B).
inline constexpr const char* profile[2] = {pedalAProfile, pedalBProfile};
inline constexpr const char* mix[2] = {pedalAMix, pedalBMix};
inline constexpr const char* bypass[2] = {pedalABypass, pedalBBypass};
// A pedal's name: its profile parameter's name in the host, and what messages call it.
inline constexpr const char* pedalName[2] = {"Pedal A", "Pedal B"};
} // namespace parameter_ids
