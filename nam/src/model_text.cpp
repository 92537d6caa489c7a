#include "nam/model_text.h"

#include <algorithm>
#include <string>

#include "json_read.h"

namespace nam
{
namespace
{
// Brackets outside strings, counted without recursion: the parser nests exactly as deep on any
// text it accepts, and stops at the first error on any other. Lists, objects and strings are
// counted too: each costs tens of bytes once parsed against the two of "{}" or "\"\"", so a file
// of nothing else would parse to twenty times its size. Numbers cost at most eight times theirs.
void checkShape(const char* text, std::size_t size)
{
    int depth = 0;
    std::size_t composites = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"' || c == '[' || c == '{')
        {
            if (++composites > kMaxModelComposites)
                detail::fail("more than " + std::to_string(kMaxModelComposites) +
                             " lists, objects and strings");
            if (c == '"')
                inString = true;
            else if (++depth > kMaxModelNesting)
                detail::fail("nesting deeper than " + std::to_string(kMaxModelNesting) + " levels");
        }
        else if (c == ']' || c == '}')
            --depth;
    }
}
} // namespace

nlohmann::json parse_model_text(const char* text, std::size_t size)
{
    if (size == 0 || text == nullptr)
        detail::fail("file is empty");
    if (size > kMaxModelTextBytes)
        detail::fail("file is larger than " + std::to_string(kMaxModelTextBytes >> 20) + " MB");
    checkShape(text, size);
    try
    {
        return nlohmann::json::parse(text, text + size, nullptr, /*allow_exceptions=*/true,
                                     /*ignore_comments=*/false);
    }
    catch (const nlohmann::json::parse_error& e)
    {
        // The parser counts an unexpected end as the byte after the last; name the last instead.
        detail::fail("not JSON (syntax error at byte " + std::to_string(std::min<std::size_t>(e.byte, size)) +
                     ")");
    }
    catch (const nlohmann::json::out_of_range&)
    {
        detail::fail("not JSON (a number is out of range)");
    }
}
} // namespace nam
