#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_core/juce_core.h>

#include "PedalStage.h"
#include "models/Capture.h"
#include "models/ResamplingNAM.h"

// A message a pedal's display shows for a while, and when it was posted
// (juce::Time::getMillisecondCounter).
struct PedalMessage
{
    juce::String text;
    juce::uint32 postedAt = 0;
};

// One pedal as the processor holds it: its two channels' models and the audio thread's view of
// them, what the loader was asked for and what it installed, the user's capture and the pedal's
// message, and the stage that runs it on the audio thread. The processor holds two, A and B.
struct Pedal
{
    using ModelOwners = std::array<std::unique_ptr<ResamplingNAM>, 2>;
    using ModelSlots = std::array<std::atomic<ResamplingNAM*>, 2>;

    // The loader owns the models; the audio thread takes them from `active` once per block.
    // Index 0 is the first (left or mono) channel.
    ModelOwners models;
    ModelSlots active{};

    // On the audio thread: the models' runs, the dry line, the mix glide and the bypass fade.
    PedalStage stage;

    // The profile chosen and the one installed.
    std::atomic<int> requestedProfile{-1}, loadedProfile{-1};
    // The capture chosen and the one installed: serial numbers, 0 for the built-in profile. A
    // capture holds while the pedal's profile parameter stays at `captureAnchor`.
    std::atomic<unsigned int> requestedCapture{0}, loadedCapture{0};
    std::atomic<int> captureAnchor{0};

    // On the message and loader threads only.
    struct HeldCapture
    {
        std::shared_ptr<const Capture> capture;
        unsigned int serial = 0;
    };
    HeldCapture heldCapture;
    PedalMessage message;
};
