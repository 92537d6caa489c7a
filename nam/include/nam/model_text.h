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
// Most memory the parsed document may take. A "weights" list costs four bytes a number (some two
// million weights fit, ten times what runs in real time); other values cost tens of bytes each.
inline constexpr std::size_t kMaxModelDocumentBytes = std::size_t{8} << 20;

// Parses the text of a model file. Throws std::runtime_error with a one-line message: "file is
// empty", "file is larger than 16 MB", "nesting deeper than 64 levels", "more than 65536 lists,
// objects and strings", "takes more than 8 MB once read", "not JSON (syntax error at byte 123)"
// (1-based), "not JSON (a number is out of range)", or for a "weights" list "model weight 3 is not
// a number: ..." and "model weight 3 is not a finite float: ...". Nesting, counts and what the
// text becomes are found by a scan of the text before parsing, so no value deeper than the limit
// is built and the document never passes kMaxModelDocumentBytes.
// Every "weights" list of numbers is read straight into floats and stored as a binary value
// (native-endian floats, see weight_count and get_dsp); the rest of the document is as JSON
// parses it. Allocates the parsed value; any thread.
nlohmann::json parse_model_text(const char* text, std::size_t size);

// The number of weights in a model's "weights" value: a list's length, or the floats that
// parse_model_text stored. 0 for anything else.
std::size_t weight_count(const nlohmann::json& weights);
} // namespace nam
