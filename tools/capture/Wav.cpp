/*
 * Converts between WAV files and float samples. Reading loads the whole file, walks its chunks to
 * find the format and the audio, and only then splits the interleaved samples into one vector per
 * channel, so the two chunks may come in either order. Writing rounds each sample through the same
 * function that callers can use to predict what a written file reads back as. Failures to open,
 * parse or write are thrown as runtime errors that name the path.
 */
#include "Wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace capture
{
namespace
{
// Building the value from single bytes gives the same result on any host byte order and needs no
// alignment. The caller must make sure that four bytes are there.
std::uint32_t u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void put32(std::ostream& o, std::uint32_t v)
{
    const char b[4] = {char(v & 255), char(v >> 8 & 255), char(v >> 16 & 255), char(v >> 24 & 255)};
    o.write(b, 4);
}
void put16(std::ostream& o, std::uint16_t v)
{
    const char b[2] = {char(v & 255), char(v >> 8 & 255)};
    o.write(b, 2);
}
} // namespace

Audio readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");
    int format = 0, channels = 0, bits = 0;
    double rate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    // A chunk needs its 8 header bytes to be looked at. Its body is cut to the bytes the file
    // really has, so the reads below stay inside the buffer.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const std::size_t size = u32(&bytes[pos + 4]);
        const unsigned char* body = &bytes[pos + 8];
        const std::size_t available = std::min(size, bytes.size() - pos - 8);
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && available >= 16)
        {
            format = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
            // The extensible header keeps the real sample code at offset 24, so the body must
            // reach 26 bytes before it is read.
            if (format == 0xFFFE && available >= 26)
                format = u16(body + 24); // the sub-format's first two bytes are the plain code
        }
        else if (std::memcmp(&bytes[pos], "data", 4) == 0)
        {
            data = body;
            dataSize = available; // a recorder stopped early may leave the size too large
        }
        // Chunks are padded to an even length: a body of 5 bytes moves the position by 8 + 5 + 1 =
        // 14. A size beyond the end of the file ends the loop.
        pos += 8 + size + (size & 1);
    }
    if (data == nullptr || channels < 1 || rate <= 0)
        throw std::runtime_error(path + " has no audio data");
    const bool isFloat = format == 3;
    if (!(format == 1 && (bits == 16 || bits == 24 || bits == 32)) &&
        !(isFloat && (bits == 32 || bits == 64)))
        throw std::runtime_error(path +
                                 ": unsupported sample format (use 16/24/32-bit PCM or 32-bit float WAV)");
    const std::size_t width = static_cast<std::size_t>(bits / 8);
    // The division drops an incomplete last frame: 1001 bytes of 16-bit stereo give 250 frames and
    // leave one byte unread.
    const std::size_t frames = dataSize / (width * static_cast<std::size_t>(channels));
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
        {
            // Samples are interleaved by frame: in 24-bit stereo, channel 1 of frame 10 starts at
            // byte (10 * 2 + 1) * 3 = 63.
            const unsigned char* p =
                data + (f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * width;
            float v = 0;
            // Copying the bytes avoids reading a float through a pointer that may not be aligned
            // for it.
            if (isFloat && bits == 32)
                std::memcpy(&v, p, 4);
            else if (isFloat)
            {
                double d;
                std::memcpy(&d, p, 8);
                v = static_cast<float>(d);
            }
            else if (bits == 16)
                v = static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
            else if (bits == 24)
            {
                std::int32_t s = static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16);
                // Bit 23 is the sign, so 2^24 is taken off when it is set: 0xFFFFFF becomes -1.
                if (s & 0x800000)
                    s -= 0x1000000;
                v = static_cast<float>(s) / 8388608.0f;
            }
            else
                v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(p))) / 2147483648.0);
            audio.channels[static_cast<std::size_t>(c)][f] = v;
        }
    return audio;
}

float quantise24(float v)
{
    // The positive end has one step less than the negative: 1.0 rounds to 8388608 and is clamped
    // to 8388607, while -1.0 is kept. Each result fits a float exactly.
    const double s = std::clamp(std::round(static_cast<double>(v) * 8388608.0), -8388608.0, 8388607.0);
    return static_cast<float>(s / 8388608.0);
}

void writeWav24(const std::string& path, const std::vector<float>& samples, double sampleRate)
{
    std::ofstream out(path, std::ios::binary);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 3);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of the 44-byte header. One second at 48000 Hz has
    // 144000 data bytes, so 144036 is written.
    put32(out, 36 + dataSize);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, static_cast<std::uint32_t>(sampleRate));
    // Bytes per second are the rate times 3, as one mono frame is 3 bytes. A fractional rate is
    // cut to a whole number first.
    put32(out, static_cast<std::uint32_t>(sampleRate) * 3);
    put16(out, 3);
    put16(out, 24);
    out.write("data", 4);
    put32(out, dataSize);
    std::vector<char> buffer(samples.size() * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        // The quantised value is a whole multiple of 2^-23, so scaling it back gives that integer
        // exactly. A sample of 0.5 becomes 4194304, stored low byte first as 0, 0, 64.
        const auto s =
            static_cast<std::int32_t>(std::lround(static_cast<double>(quantise24(samples[i])) * 8388608.0));
        buffer[i * 3] = static_cast<char>(s & 255);
        buffer[i * 3 + 1] = static_cast<char>(s >> 8 & 255);
        buffer[i * 3 + 2] = static_cast<char>(s >> 16 & 255);
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // A stream keeps its failed state, so this one check also catches a failed header write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}
} // namespace capture
