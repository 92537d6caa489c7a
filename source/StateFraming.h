#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The frame a saved state's XML text travels in, as JUCE's copyXmlToBinary writes it: a magic
// number, the text's length (both 32-bit little-endian), the UTF-8 text and a zero byte.
namespace state_framing
{
inline constexpr std::uint32_t xmlMagic = 0x21324356;

// The text in its frame. Tests, fuzzers and benchmarks use it to hand the reader text that no
// XmlElement would write (damaged, hostile or huge).
inline std::vector<char> framed(std::string_view text)
{
    std::vector<char> blob;
    blob.reserve(text.size() + 9);
    const auto append32 = [&blob](std::uint32_t v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            blob.push_back(static_cast<char>((v >> shift) & 0xffu));
    };
    append32(xmlMagic);
    append32(static_cast<std::uint32_t>(text.size()));
    blob.insert(blob.end(), text.begin(), text.end());
    blob.push_back('\0');
    return blob;
}
} // namespace state_framing
