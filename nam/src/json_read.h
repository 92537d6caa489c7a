#pragma once

// Reading model-file JSON with errors that say which key of which part was wrong.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nam::detail
{
using json = nlohmann::json;

[[noreturn]] void fail(const std::string& message);

// Text from the file fit for a one-line message: control characters become '?', and a long text
// is cut (at a character boundary) to 40 bytes followed by "...".
std::string shortText(const std::string& text);
// A value from the file as a message shows it: a number, true, false, null, a short quoted string,
// "a list" or "an object". Never serialises a nested value, whatever its size or depth.
std::string describe(const json& value);
// "unsupported architecture 'name'"
std::string unsupportedArchitecture(const std::string& name);

// The value at key; throws "<where>: missing key "<key>"" when absent.
const json& require(const json& object, const char* key, const std::string& where);
// The value at key, or nullptr when the key is absent or null.
const json* optional(const json& object, const char* key);

// An integer in [lo, hi]; rejects fractions, strings and out-of-range values.
int toInt(const json& value, const std::string& what, int lo, int hi);
int readInt(const json& object, const char* key, const std::string& where, int lo, int hi);
bool toBool(const json& value, const std::string& what);
double toNumber(const json& value, const std::string& what);
std::vector<int> toIntList(const json& value, const std::string& what, int lo, int hi);

// Throws "<what>: expected <expected> weights, got <got>" unless they agree.
void checkWeightCount(const std::string& what, std::size_t expected, std::size_t got);

// Hands out consecutive runs of the flat weight list.
class WeightReader
{
  public:
    explicit WeightReader(const std::vector<float>& weights) : all(weights) {}
    std::vector<float> take(std::size_t count);
    float one();
    std::size_t remaining() const { return all.size() - pos; }

  private:
    const std::vector<float>& all;
    std::size_t pos = 0;
};
} // namespace nam::detail
