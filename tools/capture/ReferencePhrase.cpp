// The reference phrase the built-in profiles' loudness and gain are measured on, as 48 kHz
// little-endian float samples, linked into the tool so that a capture is measured the same way.
#include <cstring>
#include <vector>

#include "ModelFile.h"

extern "C" const unsigned char capture_reference_phrase_begin[];
extern "C" const unsigned char capture_reference_phrase_end[];

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global capture_reference_phrase_begin\n"
        "capture_reference_phrase_begin:\n"
        ".incbin \"" CAPTURE_REFERENCE_PHRASE_FILE "\"\n"
        ".global capture_reference_phrase_end\n"
        "capture_reference_phrase_end:\n"
        ".previous\n");

namespace capture
{
std::vector<float> referencePhrase48k()
{
    const auto bytes =
        static_cast<std::size_t>(capture_reference_phrase_end - capture_reference_phrase_begin);
    std::vector<float> x(bytes / sizeof(float));
    std::memcpy(x.data(), capture_reference_phrase_begin, x.size() * sizeof(float));
    return x;
}
} // namespace capture
