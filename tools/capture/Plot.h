#pragma once

#include <string>
#include <vector>

namespace capture
{
// The picture written next to a trained model: on the left the transfer curve (output against
// input over a slow, loud stretch), on the right the frequency response over a quiet sweep; the
// recording in light grey, the model in amber. Axes: input and output from -1 to 1 at the
// stretch's peak; 20 Hz to 20 kHz on a log scale, 10 dB per grid line.
struct PlotData
{
    std::vector<float> input, recorded, modelled; // transfer curve samples
    std::vector<double> frequencies;              // Hz
    std::vector<double> recordedDb, modelledDb;   // response at those frequencies
};

// Fills the response part from a sweep and the two outputs it gave.
void measureResponse(PlotData& plot, const float* sweep, const float* recorded, const float* modelled,
                     std::size_t n, double sampleRate);
// Writes a 720 x 300 PNG. Throws std::runtime_error when the file cannot be written.
void writePlot(const std::string& path, const PlotData& plot);
} // namespace capture
