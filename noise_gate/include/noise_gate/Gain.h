#pragma once

// Gain stage of the noise gate: applies the gain-reduction table its trigger hands over.

#include "noise_gate/BlockBuffers.h"

#include <cstddef>
#include <vector>

namespace dsp::noise_gate
{
class Gain
{
  public:
    // Copies the table (one row per channel, one dB value per frame). Rows keep their storage while
    // the sizes stay the same, so a steady block size allocates nothing.
    void SetGainReductionDB(const std::vector<std::vector<double>>& table);

    const std::vector<std::vector<double>>& GetGainReductionDB() const { return reductionDB; }

    // Returns this stage's own buffers: each sample is the input times 10^(reduction / 10).
    // Throws std::runtime_error when the table does not have numChannels rows of numFrames values.
    double** Process(double** inputs, std::size_t numChannels, std::size_t numFrames);

  private:
    std::vector<std::vector<double>> reductionDB;
    BlockBuffers outputs;
};
} // namespace dsp::noise_gate
