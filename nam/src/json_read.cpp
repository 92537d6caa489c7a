#include "json_read.h"

#include <cmath>
#include <stdexcept>

namespace nam::detail
{
void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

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

int toInt(const json& value, const std::string& what, int lo, int hi)
{
    long long v = 0;
    if (value.is_number_unsigned())
    {
        const auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(hi))
            fail(what + " must be at most " + std::to_string(hi) + ", got " + value.dump());
        v = static_cast<long long>(u);
    }
    else if (value.is_number_integer())
        v = value.get<long long>();
    else
        fail(what + " must be an integer, got " + value.dump());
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
        fail(what + " must be true or false, got " + value.dump());
    return value.get<bool>();
}

double toNumber(const json& value, const std::string& what)
{
    if (!value.is_number())
        fail(what + " must be a number, got " + value.dump());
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
    if (count > remaining())
        fail("model weights end early");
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
