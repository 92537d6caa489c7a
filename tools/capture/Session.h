#pragma once

#include <atomic>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Trainer.h"

namespace capture
{
// `gritlantern-capture signal`: writes the capture signal at a rate.
int writeSignalFile(const std::string& path, double sampleRate, std::ostream& out, std::ostream& err);

// `gritlantern-capture sections`: one line per section of a capture signal file: name, first
// sample, end sample.
int printSections(const std::string& signalPath, std::ostream& out, std::ostream& err);

struct TrainCommand
{
    std::string signalPath, recordingPath, outputPath, name;
    TrainOptions options;
    bool plot = true;
    bool progressBar = true; // redraw one line (a terminal); otherwise a line per validation
    const std::atomic<bool>* interrupt = nullptr;
};

// `gritlantern-capture fit`: trains on an input and a target already aligned sample for sample
// (no capture signal, no checks on a rig), choosing the kept model on the last
// `validationSamples`. For material made in software, such as our built-in profiles' circuits.
struct FitCommand
{
    std::string inputPath, targetPath, outputPath, name;
    std::size_t validationSamples = 0;
    TrainOptions options;
    const std::atomic<bool>* interrupt = nullptr;
};
int fitPair(const FitCommand& command, std::ostream& out, std::ostream& err);

// `gritlantern-capture run`: plays a model file over raw little-endian float32 inputs, each from
// silence, and writes each output beside it in the same form (for evaluating models from scripts).
int runModelFiles(const std::string& modelPath,
                  const std::vector<std::pair<std::string, std::string>>& inputOutput, std::ostream& err);

// `gritlantern-capture train`: checks the recording (a one-line reason and exit code 2, nothing
// written, when it cannot be used), trains, writes the model file and its picture and prints the
// report. Returns the exit code.
int trainCapture(const TrainCommand& command, std::ostream& out, std::ostream& err);
} // namespace capture
