#pragma once

// Reading a model file's text into JSON within bounds a hostile file cannot get past.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace nam
{
inline constexpr std::size_t kMaxModelTextBytes = std::size_t{16} << 20;
inline constexpr int kMaxModelNesting = 64;

// Parses the text of a model file. Throws std::runtime_error with a one-line message: "file is
// empty", "file is larger than 16 MB", "nesting deeper than 64 levels", "not JSON (syntax error at
// byte 123)" (1-based) or "not JSON (a number is out of range)". The nesting is checked by a scan of
// the text before parsing, so no value deeper than the limit is ever built. Allocates the parsed
// value; any thread.
nlohmann::json parse_model_text(const char* text, std::size_t size);
} // namespace nam
