#include "StateBlob.h"
#include "StateFraming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace state_blob
{
namespace
{
using state_framing::xmlMagic;

std::uint32_t readLittleEndian32(const unsigned char* p) noexcept
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool startsWith(const char* text, std::size_t length, std::size_t at, const char* prefix) noexcept
{
    const std::size_t n = std::strlen(prefix);
    return at + n <= length && std::memcmp(text + at, prefix, n) == 0;
}

// Position just past the first `terminator` at or after `from`, or npos.
std::size_t skipPast(const char* text, std::size_t length, std::size_t from, const char* terminator) noexcept
{
    const std::size_t n = std::strlen(terminator);
    for (std::size_t i = from; i + n <= length; ++i)
        if (std::memcmp(text + i, terminator, n) == 0)
            return i + n;
    return std::string::npos;
}

bool isFiniteNumber(const juce::String& text)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v);
}
} // namespace

std::optional<std::string> skeleton(const char* text, std::size_t length, int limit, int* depthFound)
{
    std::string out;
    int depth = 0, deepest = 0, elements = 0;
    std::size_t i = 0;
    while (i < length)
    {
        if (text[i] != '<')
        {
            ++i; // text between elements: this format has none worth keeping
            continue;
        }
        std::size_t next = std::string::npos;
        if (startsWith(text, length, i, "<!--"))
            next = skipPast(text, length, i + 4, "-->");
        else if (startsWith(text, length, i, "<![CDATA["))
            next = skipPast(text, length, i + 9, "]]>");
        else if (startsWith(text, length, i, "<?") || startsWith(text, length, i, "<!"))
            next = skipPast(text, length, i + 2, ">");
        else
        {
            // An element tag: copy it up to its end, stepping over quoted attribute values and
            // emptying the ones far longer than any value this plug-in writes.
            const auto tagStart = out.size();
            out += '<';
            std::size_t j = i + 1;
            for (; j < length && text[j] != '>'; ++j)
            {
                // XML allows no '<' inside a tag, quoted or not. Let through, it could begin a
                // comment or processing instruction that the parser, recovering from the bad tag,
                // skips to a terminator inside a later value, and then loops on for ever. Without
                // it, every '<' the parser meets begins a plain element tag.
                const char c = text[j];
                if (c == '<')
                    return std::nullopt;
                if (c != '"' && c != '\'')
                {
                    out += c;
                    continue;
                }
                const auto* close = static_cast<const char*>(std::memchr(text + j + 1, c, length - j - 1));
                if (close == nullptr)
                    return std::nullopt;
                const auto valueLength = static_cast<std::size_t>(close - (text + j + 1));
                if (std::memchr(text + j + 1, '<', valueLength) != nullptr)
                    return std::nullopt;
                out += c;
                if (valueLength <= maxAttributeBytes)
                    out.append(text + j + 1, valueLength);
                out += c;
                j = static_cast<std::size_t>(close - text);
            }
            if (j >= length || out.size() - tagStart > maxTagBytes || ++elements > maxElements)
                return std::nullopt;
            out += '>';
            if (text[i + 1] == '/')
                --depth;
            else if (out.size() - tagStart > 2 && out[out.size() - 2] == '/')
                deepest = std::max(deepest, depth + 1); // an empty element: a leaf one level down
            else
                deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return std::nullopt;
            next = j + 1;
        }
        if (next == std::string::npos)
            return std::nullopt;
        i = next;
    }
    if (depthFound != nullptr)
        *depthFound = deepest;
    return out;
}

int nestingDepth(const char* text, std::size_t length, int limit)
{
    int depth = -1;
    return skeleton(text, length, limit, &depth) ? depth : -1;
}

std::size_t textLength(const void* data, std::size_t size) noexcept
{
    if (data == nullptr || size < 9)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    return readLittleEndian32(bytes) == xmlMagic ? readLittleEndian32(bytes + 4) : 0;
}

std::unique_ptr<juce::XmlElement> parse(const void* data, std::size_t size)
{
    const std::size_t length = textLength(data, size);
    if (length == 0 || length > maxBlobBytes)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The text must be whole and followed by its zero byte: every strict prefix of a good blob
    // fails here, before any parser sees half a document. Trailing bytes after it are ignored.
    if (length > size - 9 || bytes[8 + length] != 0)
        return nullptr;

    const auto* text = reinterpret_cast<const char*>(bytes + 8);
    if (std::memchr(text, 0, length) != nullptr ||
        !juce::CharPointer_UTF8::isValidString(text, static_cast<int>(length)))
        return nullptr;
    // The parser sees only the elements and their attributes: no text, comments or oversized
    // values, whatever the blob carries, so it never works through megabytes.
    int depth = 0;
    const auto elements = skeleton(text, length, maxNesting, &depth);
    if (!elements || depth < 1)
        return nullptr;

    juce::XmlDocument document(juce::String::fromUTF8(elements->data(), static_cast<int>(elements->size())));
    auto xml = document.getDocumentElement();
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;
    return xml;
}

juce::ValueTree restoredParameters(const juce::XmlElement& document, const juce::ValueTree& current)
{
    if (document.getTagName() != "PARAMS") // tag names are case-sensitive in XML
        return {};
    // Entries keep the document's order, so a good state saves back byte for byte; of repeated
    // IDs the last one wins, as it would if the tree took the document as it is.
    juce::ValueTree state("PARAMS");
    for (const auto* child : document.getChildIterator())
    {
        if (!child->hasTagName("PARAM"))
            continue;
        const auto id = child->getStringAttribute("id");
        const auto value = child->getStringAttribute("value");
        if (!current.getChildWithProperty("id", id).isValid() || !child->hasAttribute("value") ||
            !isFiniteNumber(value))
            continue;
        if (const auto earlier = state.getChildWithProperty("id", id); earlier.isValid())
            state.removeChild(earlier, nullptr);

        juce::ValueTree entry("PARAM");
        entry.setProperty("id", id, nullptr);
        entry.setProperty("value", value, nullptr);
        state.appendChild(entry, nullptr);
    }
    for (const auto& parameter : current)
    {
        const auto id = parameter.getProperty("id");
        if (state.getChildWithProperty("id", id).isValid())
            continue;
        juce::ValueTree entry("PARAM");
        entry.setProperty("id", id, nullptr);
        entry.setProperty("value", parameter.getProperty("value"), nullptr);
        state.appendChild(entry, nullptr);
    }
    return state;
}
} // namespace state_blob
