#pragma once

// Per-channel sample storage sized to the latest block, plus the pointer array that hands it out.

#include <cstddef>
#include <vector>

namespace dsp::noise_gate
{
class BlockBuffers
{
  public:
    // Makes numChannels rows of numFrames values. Allocates only when either count differs from the
    // previous call, so a steady block size never touches the heap.
    void Resize(std::size_t numChannels, std::size_t numFrames);

    std::size_t NumChannels() const { return rows.size(); }
    std::size_t NumFrames() const { return numFrames; }

    double* Channel(std::size_t channel) { return rows[channel].data(); }
    double** Pointers() { return pointers.data(); }
    const std::vector<std::vector<double>>& Rows() const { return rows; }

  private:
    std::vector<std::vector<double>> rows;
    std::vector<double*> pointers;
    std::size_t numFrames = 0;
};
} // namespace dsp::noise_gate
