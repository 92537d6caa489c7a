// libFuzzer target: arbitrary bytes go through the JSON parser and get_dsp; whatever builds is
// reset, prewarmed (when that is short) and run for a block. Rejections must be exceptions,
// never a crash, a sanitizer report or a hang.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "nam/nam.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto model = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
    if (model.is_discarded())
        return 0;
    try
    {
        auto dsp = nam::get_dsp(model, nam::DspLoadOptions{false});
        if (auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get()))
            slim->SetSlimmableSize(size % 3 == 0 ? 0.0 : 0.6);
        dsp->Reset(48000.0, 64);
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
