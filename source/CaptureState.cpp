/*
 * Writes and parses the section of captures that sits behind the parameters' XML in a saved blob.
 * The writer and the parser mirror each other field by field, so a change to the order or width of
 * a field has to be made in both. Parsing runs through a cursor whose bounds checks turn short
 * input into an empty optional, and one such field makes the parser refuse the whole section.
 */
#include "CaptureState.h"

#include <cstdint>
#include <cstring>

namespace capture_state
{
namespace
{
constexpr char sectionMagic[4] = {'G', 'L', 'C', 'P'};
constexpr std::uint32_t sectionVersion = 1;
constexpr std::uint32_t longestText = 1024;
// zlib never grows data by more than a small fraction; this bound only stops absurd counts.
constexpr std::uint32_t longestCompressed = static_cast<std::uint32_t>(captures::maxFileBytes + (1u << 20));

void write32(juce::MemoryOutputStream& out, std::uint32_t v)
{
    out.writeInt(static_cast<int>(v)); // JUCE streams write little-endian
}

void writeText(juce::MemoryOutputStream& out, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating zero, which is not stored: "Amp" gives 4, so the count
    // written is 3.
    const auto bytes = static_cast<std::uint32_t>(std::min<std::size_t>(utf8.sizeInBytes() - 1, longestText));
    write32(out, bytes);
    out.write(utf8.getAddress(), bytes);
}

// Reads forward through the section; any read past the end or out of bounds fails the whole.
struct Reader
{
    const unsigned char* at;
    std::size_t left;

    // Copies n bytes and advances, or returns false with the cursor unmoved.
    bool take(void* dest, std::size_t n)
    {
        if (n > left)
            return false;
        std::memcpy(dest, at, n);
        at += n;
        left -= n;
        return true;
    }

    std::optional<std::uint32_t> u32()
    {
        unsigned char b[4];
        if (!take(b, 4))
            return std::nullopt;
        // Assembled by shifts, so the host's byte order does not matter: bytes 1, 2, 0, 0 give 1 +
        // 2 * 256 = 513.
        return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
               std::uint32_t(b[3]) << 24;
    }

    std::optional<juce::String> text()
    {
        const auto n = u32();
        if (!n || *n > longestText || *n > left)
            return std::nullopt;
        const auto* start = reinterpret_cast<const char*>(at);
        // A zero byte inside the counted text is refused too, since it would end the string early.
        if (!juce::CharPointer_UTF8::isValidString(start, static_cast<int>(*n)) ||
            std::memchr(start, 0, *n) != nullptr)
            return std::nullopt;
        auto s = juce::String::fromUTF8(start, static_cast<int>(*n));
        at += *n;
        left -= *n;
        return s;
    }
};
} // namespace

void append(juce::MemoryBlock& blob, const std::vector<Entry>& entries)
{
    if (entries.empty())
        return;
    // true keeps the blob's present content and writes after it; the block is trimmed to its final
    // size when the stream is destroyed.
    juce::MemoryOutputStream out(blob, true);
    out.write(sectionMagic, 4);
    write32(out, sectionVersion);
    write32(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries)
    {
        write32(out, static_cast<std::uint32_t>(entry.pedal));
        writeText(out, entry.capture->name);
        writeText(out, entry.capture->fileName);
        write32(out, static_cast<std::uint32_t>(entry.capture->fileBytes));
        write32(out, static_cast<std::uint32_t>(entry.capture->compressed.getSize()));
        out.write(entry.capture->compressed.getData(), entry.capture->compressed.getSize());
    }
}

std::optional<std::vector<Entry>> read(const void* data, std::size_t size, std::size_t xmlLength)
{
    std::vector<Entry> entries;
    // An XML text of 100 bytes puts the section at offset 109.
    const std::size_t start = 8 + xmlLength + 1; // magic, length, text, zero byte
    if (data == nullptr || size < start + sizeof(sectionMagic))
        return entries;
    Reader in{static_cast<const unsigned char*>(data) + start, size - start};
    char magic[4];
    // Cannot fail: the size check above guarantees these four bytes.
    in.take(magic, 4);
    if (std::memcmp(magic, sectionMagic, 4) != 0)
        return entries; // bytes that are not ours, ignored as before captures existed

    const auto version = in.u32();
    const auto count = in.u32();
    if (!version || *version != sectionVersion || !count || *count > 2)
        return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i)
    {
        const auto pedal = in.u32();
        auto name = in.text();
        auto fileName = in.text();
        const auto fileBytes = in.u32();
        const auto compressedBytes = in.u32();
        // All five fields are read before any is tested, so the last comparison sees exactly the
        // bytes left for the compressed data.
        if (!pedal || *pedal > 1 || !name || !fileName || !fileBytes || *fileBytes == 0 ||
            *fileBytes > captures::maxFileBytes || !compressedBytes || *compressedBytes > longestCompressed ||
            *compressedBytes > in.left)
            return std::nullopt;
        // A pedal may appear only once; a second entry for it refuses the section.
        for (const auto& earlier : entries)
            if (earlier.pedal == static_cast<int>(*pedal))
                return std::nullopt;

        auto capture = std::make_shared<Capture>();
        capture->name = std::move(*name);
        capture->fileName = std::move(*fileName);
        capture->fileBytes = *fileBytes;
        // Copies the bytes, so the entry does not depend on the caller's data afterwards.
        capture->compressed.append(in.at, *compressedBytes);
        in.at += *compressedBytes;
        in.left -= *compressedBytes;
        entries.push_back({static_cast<int>(*pedal), std::move(capture)});
    }
    // A count of 0 gives an empty list, and bytes after the last entry are not examined.
    return entries;
}
} // namespace capture_state
