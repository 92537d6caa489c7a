#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nam/dsp.h>
#include <nlohmann/json.hpp>

#include "WaveNetShape.h"

namespace capture
{
// The model file for a trained network: architecture WaveNet, the rate it was trained at, and
// the metadata given (name, loudness, gain, date, training figures).
nlohmann::json modelDocument(const WaveNetShape& shape, const std::vector<float>& weights, double sampleRate,
                             const nlohmann::json& metadata = nlohmann::json::object());

// The weights of a model file whose network has the given shape, for training to go on from it.
// Throws with the reason when the file holds another network: a different weight count, or the
// same count laid out otherwise (the file and the shape are played side by side to tell).
std::vector<float> weightsOf(const nlohmann::json& document, const WaveNetShape& shape);

// Builds the runtime's model for a document, reset at zero history and with no prewarm.
std::unique_ptr<nam::DSP> buildModel(const nlohmann::json& document, int maxBlock = 4096);

// Runs a model (from its present state) over x.
std::vector<float> runModel(nam::DSP& model, const float* x, std::size_t n, int maxBlock = 4096);

// The built-in profiles' level figures, measured on the same reference phrase (4 s of strummed
// chords and a single-note line at -3 dBFS peak, brought to the model's rate): loudness is the
// output's mean power in dB; gain is one minus the slope of output level against input level
// between the phrase and the phrase 18 dB quieter (0 for a clean device, near 1 for one whose
// output hardly follows the picking).
struct LevelFigures
{
    double loudness = 0.0;
    double gain = 0.0;
};
LevelFigures measureLevels(const nlohmann::json& document, double sampleRate);

// The reference phrase at 48 kHz.
std::vector<float> referencePhrase48k();
} // namespace capture
