/*
 * Converts JSON values into checked C++ values and throws std::runtime_error when one doesn't fit.
 * Callers pass a text naming the part or key, which starts the message, and describe adds what was
 * found instead. WeightReader then deals out the flat weight list in order, its position moving
 * forward with each take or one.
 */
#include "json_read.h"

#include <cmath>
#include <stdexcept>

namespace nam::detail
{
void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

std::string shortText(const std::string& text)
{
    constexpr std::size_t kMax = 40;
    std::size_t end = text.size();
    if (end > kMax)
    {
        end = kMax;
        // Continuation bytes have the form 10xxxxxx, so the cut moves back until it falls before
        // the start of a character. If a three-byte character fills bytes 39 to 41, end goes from
        // 40 to 39 and the whole character is dropped.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end; // not inside a UTF-8 sequence
    }
    std::string out = text.substr(0, end);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return end < text.size() ? out + "..." : out;
}

std::string describe(const json& value)
{
    switch (value.type())
    {
    case json::value_t::string:
    {
        // Built by appending: GCC 12's -O3 misreads "literal" + std::string&& as an overlapping copy.
        std::string quoted = "\"";
        // Strings go through shortText and not dump, which throws on invalid UTF-8 and would hide
        // the real error.
        quoted += shortText(value.get_ref<const std::string&>());
        quoted += '"';
        return quoted;
    }
    case json::value_t::array:
        return "a list";
    case json::value_t::object:
        return "an object";
    case json::value_t::null:
    case json::value_t::boolean:
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return value.dump();
    default:
        return "a value";
    }
}

std::string unsupportedArchitecture(const std::string& name)
{
    return "unsupported architecture '" + shortText(name) + "'";
}

// A key holding null counts as present here, unlike in optional. The result refers into object, so
// it must not outlive it.
const json& require(const json& object, const char* key, const std::string& where)
{
    if (!object.is_object())
        fail(where + ": expected a JSON object");
    const auto it = object.find(key);
    if (it == object.end())
        fail(where + ": missing key \"" + key + "\"");
    return *it;
}

const json* optional(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Only JSON integers pass, so 3.0 is rejected although its value is whole.
int toInt(const json& value, const std::string& what, int lo, int hi)
{
    long long v = 0;
    // Tested first because is_number_integer is also true for unsigned values. Comparing with hi
    // before the conversion stops a huge number such as 18446744073709551615 from turning into -1.
    // hi must not be negative, or its own cast would wrap.
    if (value.is_number_unsigned())
    {
        const auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(hi))
            fail(what + " must be at most " + std::to_string(hi) + ", got " + describe(value));
        v = static_cast<long long>(u);
    }
    else if (value.is_number_integer())
        v = value.get<long long>();
    else
        fail(what + " must be an integer, got " + describe(value));
    if (v < lo || v > hi)
        fail(what + " must be between " + std::to_string(lo) + " and " + std::to_string(hi) + ", got " +
             std::to_string(v));
    return static_cast<int>(v);
}

int readInt(const json& object, const char* key, const std::string& where, int lo, int hi)
{
    return toInt(require(object, key, where), where + " \"" + key + "\"", lo, hi);
}

bool toBool(const json& value, const std::string& what)
{
    if (!value.is_boolean())
        fail(what + " must be true or false, got " + describe(value));
    return value.get<bool>();
}

double toNumber(const json& value, const std::string& what)
{
    if (!value.is_number())
        fail(what + " must be a number, got " + describe(value));
    // Integers are accepted and converted too.
    const double v = value.get<double>();
    if (!std::isfinite(v))
        fail(what + " must be finite");
    return v;
}

std::vector<int> toIntList(const json& value, const std::string& what, int lo, int hi)
{
    if (!value.is_array())
        fail(what + " must be a list of integers");
    std::vector<int> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        out.push_back(toInt(value[i], what + "[" + std::to_string(i) + "]", lo, hi));
    return out;
}

void checkWeightCount(const std::string& what, std::size_t expected, std::size_t got)
{
    if (expected != got)
        fail(what + ": expected " + std::to_string(expected) + " weights, got " + std::to_string(got));
}

std::vector<float> WeightReader::take(std::size_t count)
{
    // Comparing with what remains avoids pos + count, which could wrap for a huge count. pos never
    // passes the end of the list, so remaining() cannot underflow.
    if (count > remaining())
        fail("model weights end early");
    // The run is copied out, so the result does not depend on the list the reader refers to.
    std::vector<float> out(all.begin() + static_cast<std::ptrdiff_t>(pos),
                           all.begin() + static_cast<std::ptrdiff_t>(pos + count));
    pos += count;
    return out;
}

float WeightReader::one()
{
    if (remaining() == 0)
        fail("model weights end early");
    return all[pos++];
}
} // namespace nam::detail
