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
        // An open gate (no reduction) passes the sample as it is: the same as 10^0, without pow.
        // A reduction that stays put (a gate closed on silence) keeps its gain: one pow, not one
        // per sample. The gain must be pow's to the last bit: the models downstream turn a last-bit
        // change of their input into differences far above it.
        double lastReduction = 0.0, lastGain = 1.0;
        for (std::size_t n = 0; n < numFrames; ++n)
        {
            const double r = reduction[n];
            if (r != lastReduction)
            {
                lastReduction = r;
                lastGain = std::pow(10.0, r / 10.0);
            }
            out[n] = r == 0.0 ? in[n] : in[n] * lastGain;
        }
    }
    return outputs.Pointers();
}
} // namespace dsp::noise_gate
