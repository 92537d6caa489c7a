#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include <nlohmann/json.hpp>

#include "ResamplingNAM.h"

// The twenty built-in profiles, the model architectures we register with the runtime, and
// turning an embedded model file into a prewarmed ResamplingNAM for one channel.
namespace profiles
{
inline constexpr int count = 20;

inline constexpr std::array<const char*, count> names = {
    "BOOST", "CLSSC", "DRIVE", "DUEL", "FATTY", "FULL", "GLASS", "GNAR",  "GRAY", "GREEN",
    "HAMRD", "KENT",  "LINE",  "LOVE", "MOD",   "PREC", "PUSH",  "SCREM", "SING", "SPARK"};

inline constexpr std::array<const char*, count> profileResourceFiles = {
    "BOOST.nam", "CLSSC.nam", "DRIVE.nam", "DUEL.nam",  "FATTY.nam", "FULL.nam", "GLASS.nam",
    "GNAR.nam",  "GRAY.nam",  "GREEN.nam", "HAMRD.nam", "KENT.nam",  "LINE.nam", "LOVE.nam",
    "MOD.nam",   "PREC.nam",  "PUSH.nam",  "SCREM.nam", "SING.nam",  "SPARK.nam"};

// What each profile sounds like, in a line: the pedal's tooltip and the README say it.
inline constexpr std::array<const char*, count> descriptions = {
    "Clean boost: flat and clean at playing level, only the hardest picks round off",
    "Classic mid-hump overdrive: a push at 800 Hz, smooth symmetric clipping, soft treble",
    "All-round amp-like overdrive: gentle mid lift, mildly asymmetric, tamed highs",
    "Two voices side by side: a bright hard-clipped one and a dark clean one",
    "Bass-heavy drive: a big low shelf into the clipper and after it, dark top",
    "Full-range overdrive: flat input, rounded hard clipping, open top end",
    "Bright low gain: treble lifted before and after a light soft clip",
    "High-gain two-stage distortion: tight lows, pushed mids, slightly scooped",
    "Transparent low gain: mostly clean, blended with a softly driven path",
    "Green screamer type: lows kept clean, mids and up clipped, dark tone",
    "Hard clipping with scooped mids: near-square, 8 dB down at 700 Hz",
    "Bluesy amp-like breakup: even harmonics, warm lows, soft highs",
    "Near-clean line driver: flat, only the hardest picks rounded",
    "Fuzz: a biased transistor into a hard clip, thick lows, dark top",
    "Modded screamer: fuller bass, wider asymmetric clip, blended with dry",
    "Precision tight drive: steep low cut and presence before a firm clip",
    "Mid booster: +10 dB at 1 kHz into a mild soft clip",
    "High-gain screamer: mids and up into an asymmetric clipper, dark top",
    "Compressed singing lead: sustains, with mid and presence lift",
    "Treble sparkle booster: +9 dB above 3 kHz, light saturation"};

// Registers the six architectures once per process; safe against concurrent first calls.
void registerNamParsers();

// Embedded bytes of a resource found by its original file name, or {nullptr, 0}.
struct EmbeddedFile
{
    const char* data = nullptr;
    int size = 0;
};
EmbeddedFile findEmbeddedFile(const char* originalFileName) noexcept;

// The model object to build: a slimmable container's smallest submodel (carrying the
// container's sample rate and metadata when it has none), otherwise the whole document.
nlohmann::json selectModelObject(const nlohmann::json& document);

// Parses, builds, wraps, resets and prewarms. Null on any failure; never throws.
std::unique_ptr<ResamplingNAM> buildFromModelText(const char* text, std::size_t size, double hostRate,
                                                  int maxBlock) noexcept;
std::unique_ptr<ResamplingNAM> loadProfileByIndex(int profileIndex, double hostRate, int maxBlock) noexcept;
} // namespace profiles
