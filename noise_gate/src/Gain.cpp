#include "noise_gate/Gain.h"

#include "noise_gate/VectorMath.h"

#include <algorithm>
#include <stdexcept>

namespace dsp::noise_gate
{
void Gain::SetGainReductionDB(const std::vector<std::vector<double>>& table)
{
    // resize + copy rather than vector assignment: the no-allocation promise then does not depend on
    // how the library implements operator=.
    reductionDB.resize(table.size());
    for (std::size_t c = 0; c < table.size(); ++c)
    {
        reductionDB[c].resize(table[c].size());
        std::copy(table[c].begin(), table[c].end(), reductionDB[c].begin());
    }
}

double** Gain::Process(double** inputs, std::size_t numChannels, std::size_t numFrames)
{
    if (reductionDB.size() != numChannels)
        throw std::runtime_error("noise gate: gain-reduction table has the wrong number of channels");
    for (const auto& row : reductionDB)
        if (row.size() != numFrames)
            throw std::runtime_error("noise gate: gain-reduction table has the wrong number of frames");

    outputs.Resize(numChannels, numFrames);
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        const double* in = inputs[c];
        const double* reduction = reductionDB[c].data();
        double* out = outputs.Channel(c);
        // An open gate (no reduction) passes the samples as they are: the same as 10^0.
        if (std::all_of(reduction, reduction + numFrames, [](double r) { return r == 0.0; }))
        {
            std::copy(in, in + numFrames, out);
            continue;
        }
        // Otherwise 10^(r/10) per sample, as e^(r ln10/10) for the whole block at once (exactly 1
        // where r is 0, so those samples pass unchanged).
        constexpr double ln10Over10 = 0.23025850929940456840;
        for (std::size_t n = 0; n < numFrames; ++n)
            out[n] = reduction[n] * ln10Over10;
        vector_math::Exp(out, out, numFrames);
        for (std::size_t n = 0; n < numFrames; ++n)
            out[n] *= in[n];
    }
    return outputs.Pointers();
}
} // namespace dsp::noise_gate
