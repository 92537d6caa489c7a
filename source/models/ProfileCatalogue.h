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
