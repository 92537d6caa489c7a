#pragma once

// Reading a model file's text into JSON within bounds a hostile file cannot get past.

#include <cstddef>

#include <nlohmann/json.hpp>

namespace nam
{
inline constexpr std::size_t kMaxModelTextBytes = std::size_t{16} << 20;
inline constexpr int kMaxModelNesting = 64;
// Lists, objects and strings (keys included) together; a real model file has a few thousand.
inline constexpr std::size_t kMaxModelComposites = 65536;

// Parses the text of a model file. Throws std::runtime_error with a one-line message: "file is
// empty", "file is larger than 16 MB", "nesting deeper than 64 levels", "more than 65536 lists,
// objects and strings", "not JSON (syntax error at byte 123)" (1-based) or "not JSON (a number is
// out of range)". Nesting and counts are checked by a scan of the text before parsing, so no value
// deeper than the limit is ever built and the parsed value stays within about eight times the text.
// Allocates the parsed value; any thread.
nlohmann::json parse_model_text(const char* text, std::size_t size);
} // namespace nam
