#include "noise_gate/Gain.h"

#include <algorithm>
#include <cmath>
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
        // An open gate (no reduction) passes the sample as it is: the same as 10^0. A reduction
        // that stays put (a gate closed on silence) keeps its gain. A moving one costs an exp per
        // sample: 10^(r/10) as e^(r ln10/10), a few times cheaper than pow and within a few
        // parts in 1e15 of it (r is at most a few hundred dB).
        constexpr double ln10Over10 = 0.23025850929940456840;
        double lastReduction = 0.0, lastGain = 1.0;
        for (std::size_t n = 0; n < numFrames; ++n)
        {
            const double r = reduction[n];
            if (r != lastReduction)
            {
                lastReduction = r;
                lastGain = std::exp(r * ln10Over10);
            }
            out[n] = r == 0.0 ? in[n] : in[n] * lastGain;
        }
    }
    return outputs.Pointers();
}
} // namespace dsp::noise_gate
