#include "nam/model_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "json_read.h"

namespace nam
{
namespace
{
using json = nlohmann::json;

// What parsing costs, per item, generously: a value in a list (a JSON value, with the list's
// spare room as it grows), an object member (a map node and its key), a string (its heap object,
// its bytes aside), a list or object (its heap object), a weight read as a float.
constexpr std::size_t kListValueBytes = 32;
constexpr std::size_t kMemberBytes = 96;
constexpr std::size_t kStringBytes = 64;
constexpr std::size_t kCompositeBytes = 64;
constexpr std::size_t kWeightBytes = sizeof(float);

bool isWeightsKey(const char* text, std::size_t begin, std::size_t end)
{
    constexpr char key[] = "weights";
    return end - begin == sizeof(key) - 1 && std::memcmp(text + begin, key, sizeof(key) - 1) == 0;
}

// The shape of a text, found by one pass without recursion: the parser nests exactly as deep on any
// text it accepts, and stops at the first error on any other. Lists, objects and strings are
// counted: each costs tens of bytes once parsed against the two of "{}" or "\"\"". The length of
// every list is noted in the order the lists open, so a "weights" list is read into floats of
// exactly its size, and the document's memory is bounded before any of it exists.
std::vector<std::size_t> checkShape(const char* text, std::size_t size)
{
    enum class Next
    {
        value,
        key,
        other
    };
    struct Open
    {
        bool list;
        bool weights;
        std::size_t ordinal;
    };
    std::vector<Open> open;
    std::vector<std::size_t> listLengths;
    std::size_t composites = 0, documentBytes = 0;
    Next next = Next::value;
    bool inString = false, stringIsKey = false, lastKeyIsWeights = false;
    std::size_t stringStart = 0;

    const auto addBytes = [&](std::size_t bytes)
    {
        documentBytes += bytes;
        if (documentBytes > kMaxModelDocumentBytes)
            detail::fail("takes more than " + std::to_string(kMaxModelDocumentBytes >> 20) + " MB once read");
    };
    // A value begins: it is an element of the enclosing list or the value of an object member.
    // Returns whether it is the value of a "weights" member.
    const auto valueBegins = [&]() -> bool
    {
        if (open.empty())
            return false;
        const Open& parent = open.back();
        if (!parent.list)
        {
            addBytes(kMemberBytes);
            return lastKeyIsWeights;
        }
        ++listLengths[parent.ordinal];
        addBytes(parent.weights ? kWeightBytes : kListValueBytes);
        return false;
    };
    const auto composite = [&]
    {
        if (++composites > kMaxModelComposites)
            detail::fail("more than " + std::to_string(kMaxModelComposites) + " lists, objects and strings");
    };

    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
            {
                inString = false;
                addBytes(kStringBytes + (i - stringStart));
                if (stringIsKey)
                    lastKeyIsWeights = isWeightsKey(text, stringStart, i);
            }
            continue;
        }
        switch (c)
        {
        case ' ':
        case '\t':
        case '\n':
        case '\r':
            break;
        case '"':
            composite();
            stringIsKey = next == Next::key;
            if (next == Next::value)
                valueBegins();
            inString = true;
            stringStart = i + 1;
            next = Next::other;
            break;
        case '[':
        case '{':
        {
            composite();
            const bool weights = next == Next::value && valueBegins();
            if (open.size() >= static_cast<std::size_t>(kMaxModelNesting))
                detail::fail("nesting deeper than " + std::to_string(kMaxModelNesting) + " levels");
            addBytes(kCompositeBytes);
            if (c == '[')
            {
                open.push_back({true, weights, listLengths.size()});
                listLengths.push_back(0);
                next = Next::value;
            }
            else
            {
                open.push_back({false, false, 0});
                next = Next::key;
            }
            break;
        }
        case ']':
        case '}':
            if (!open.empty())
                open.pop_back();
            next = Next::other;
            break;
        case ',':
            next = !open.empty() && !open.back().list ? Next::key : Next::value;
            break;
        case ':':
            next = Next::value;
            break;
        default:
            // A number or a literal; only its first character counts.
            if (next == Next::value)
                valueBegins();
            next = Next::other;
            break;
        }
    }
    return listLengths;
}

// Builds the document as JSON's own parser would, except that each "weights" list of numbers goes
// straight into floats, sized from the scan: never a JSON value per weight.
class WeightsAsFloats
{
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    WeightsAsFloats(json& result, const std::vector<std::size_t>& lengths)
        : dom(result, true), listLengths(lengths)
    {
    }

    bool null()
    {
        return inWeights ? notANumber(json(nullptr)) : value([&] { return dom.null(); });
    }
    bool boolean(bool b)
    {
        return inWeights ? notANumber(json(b)) : value([&] { return dom.boolean(b); });
    }
    bool number_integer(number_integer_t v)
    {
        return inWeights ? weight(static_cast<double>(v)) : value([&] { return dom.number_integer(v); });
    }
    bool number_unsigned(number_unsigned_t v)
    {
        return inWeights ? weight(static_cast<double>(v)) : value([&] { return dom.number_unsigned(v); });
    }
    bool number_float(number_float_t v, const string_t& s)
    {
        return inWeights ? weight(v) : value([&] { return dom.number_float(v, s); });
    }
    bool string(string_t& s)
    {
        return inWeights ? notANumber(json(s)) : value([&] { return dom.string(s); });
    }
    bool binary(binary_t& b)
    {
        return value([&] { return dom.binary(b); });
    }
    bool start_object(std::size_t n)
    {
        return inWeights ? notANumber(json::object()) : value([&] { return dom.start_object(n); });
    }
    bool key(string_t& k)
    {
        afterWeightsKey = k == "weights";
        return dom.key(k);
    }
    bool end_object() { return dom.end_object(); }
    bool start_array(std::size_t n)
    {
        if (inWeights)
            return notANumber(json::array());
        const std::size_t ordinal = lists++;
        if (!afterWeightsKey)
            return dom.start_array(n);
        afterWeightsKey = false;
        inWeights = true;
        floats.clear();
        floats.reserve((ordinal < listLengths.size() ? listLengths[ordinal] : 0) * sizeof(float));
        return true;
    }
    bool end_array()
    {
        if (!inWeights)
            return dom.end_array();
        inWeights = false;
        binary_t stored(std::move(floats));
        floats = {};
        return dom.binary(stored);
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& e)
    {
        return dom.parse_error(position, token, e);
    }

  private:
    template <typename Handle> bool value(Handle&& handle)
    {
        afterWeightsKey = false;
        return handle();
    }

    bool weight(double v)
    {
        const std::size_t index = floats.size() / sizeof(float);
        if (!(std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max())))
            detail::fail("model weight " + std::to_string(index) +
                         " is not a finite float: " + detail::describe(json(v)));
        const auto f = static_cast<float>(v);
        unsigned char bytes[sizeof(float)];
        std::memcpy(bytes, &f, sizeof(float));
        floats.insert(floats.end(), bytes, bytes + sizeof(float));
        return true;
    }

    [[noreturn]] bool notANumber(const json& v)
    {
        detail::fail("model weight " + std::to_string(floats.size() / sizeof(float)) +
                     " is not a number: " + detail::describe(v));
    }

    nlohmann::detail::json_sax_dom_parser<json> dom;
    const std::vector<std::size_t>& listLengths;
    std::size_t lists = 0;
    bool afterWeightsKey = false, inWeights = false;
    std::vector<std::uint8_t> floats;
};
} // namespace

nlohmann::json parse_model_text(const char* text, std::size_t size)
{
    if (size == 0 || text == nullptr)
        detail::fail("file is empty");
    if (size > kMaxModelTextBytes)
        detail::fail("file is larger than " + std::to_string(kMaxModelTextBytes >> 20) + " MB");
    const auto listLengths = checkShape(text, size);
    try
    {
        json result;
        WeightsAsFloats reader(result, listLengths);
        json::sax_parse(text, text + size, &reader, json::input_format_t::json, /*strict=*/true,
                        /*ignore_comments=*/false);
        return result;
    }
    catch (const json::parse_error& e)
    {
        // The parser counts an unexpected end as the byte after the last; name the last instead.
        detail::fail("not JSON (syntax error at byte " + std::to_string(std::min<std::size_t>(e.byte, size)) +
                     ")");
    }
    catch (const json::out_of_range&)
    {
        detail::fail("not JSON (a number is out of range)");
    }
}

std::size_t weight_count(const nlohmann::json& weights)
{
    if (weights.is_array())
        return weights.size();
    if (weights.is_binary())
        return weights.get_binary().size() / sizeof(float);
    return 0;
}
} // namespace nam
