// libFuzzer target: arbitrary bytes go through the loader path a user's file takes in the plug-in:
// parse_model_text, get_dsp within the loader's memory bound, a size choice, Reset for the
// loader's largest block, a prewarm (when that is short) and one small block. Rejections must be
// exceptions, never a crash, a sanitizer report, a leak, a hang or a huge allocation.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "nam/nam.h"

namespace
{
constexpr std::size_t kMaxMemoryBytes = std::size_t{64} << 20;
constexpr int kMaxBlock = 4096;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try
    {
        const auto model = nam::parse_model_text(reinterpret_cast<const char*>(data), size);
        nam::DspLoadOptions options;
        options.prewarmOnReset = false;
        options.maxMemoryBytes = kMaxMemoryBytes;
        options.maxBufferSize = kMaxBlock;
        auto dsp = nam::get_dsp(model, options);
        if (auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get()))
            slim->SetSlimmableSize(size % 3 == 0 ? 0.0 : 0.6);
        dsp->Reset(48000.0, kMaxBlock);
        if (dsp->GetPrewarmSamples() <= 50000)
            dsp->prewarm();
        double buffer[100];
        for (int i = 0; i < 100; ++i)
            buffer[i] = 0.5 * std::sin(0.05 * i);
        double* p = buffer;
        dsp->process(&p, &p, 100);
    }
    catch (const std::exception&)
    {
        // Rejected with a message: what bad input must give.
    }
    return 0;
}
