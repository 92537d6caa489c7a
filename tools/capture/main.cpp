// gritlantern-capture: capture your own pedal.
//   gritlantern-capture signal capture-signal.wav [--rate 48000]
//   gritlantern-capture train capture-signal.wav recorded.wav -o my-pedal.nam --name "My Drive"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "ModelFile.h"
#include "Session.h"

namespace
{
// Turns the command line into one call into the capture library and returns that call's result as
// the exit status. Options are read first, in any order after the command word, into one command
// record. The model named by --start is loaded next, and only then does the command word with its
// count of file names choose the call. Bad usage ends with status 2. The flag below is the one
// piece of state shared with the signal handler: fit and train hand its address on, so a Ctrl-C
// reaches the running job as a request.
std::atomic<bool> interrupted{false};

// Has C linkage because std::signal installs it. It can cut in between any two instructions, so it
// must stay this small: no printing, allocating or locking.
extern "C" void onInterrupt(int)
{
    interrupted.store(true);
    std::signal(SIGINT, SIG_DFL); // a second Ctrl-C ends at once
}

// Plain text, tied to nothing in the code: a changed range, default or option in main has to be
// changed here by hand too.
const char* usage =
    "usage:\n"
    "  gritlantern-capture signal OUT.wav [--rate 44100|48000|88200|96000]\n"
    "  gritlantern-capture train SIGNAL.wav RECORDED.wav -o OUT.nam [--name NAME] [options]\n"
    "  gritlantern-capture sections SIGNAL.wav   (the signal's sections: name, first and end sample)\n"
    "  gritlantern-capture fit INPUT.wav TARGET.wav -o OUT.nam --validation N [options]\n"
    "      (an input and a target already aligned; the last N samples choose the kept model)\n"
    "  gritlantern-capture run MODEL.nam IN.f32 OUT.f32 [IN.f32 OUT.f32 ...]\n"
    "      (plays a model over raw float32 files, each from silence)\n"
    "train options:\n"
    "  --channels N   a larger model (default 3, the built-in profiles' size; 4 to 16 cost more CPU)\n"
    "  --steps N      most optimiser steps (default 8000; it stops earlier when validation stops improving)\n"
    "  --minutes M    also stop after M minutes of wall time (the result then depends on the machine)\n"
    "  --cpu-minutes M  the same in CPU time (all threads together)\n"
    "  --threads N    threads (default: every core)\n"
    "  --seed N       random seed (default 1; the same seed and options give the same model)\n"
    "  --lr R         starting learning rate (default 0.01; it decays 25 times over the run)\n"
    "  --patience N   validations (one per 100 steps) without a better model before it stops early\n"
    "                 (default 8; a run that goes on from a model may need more to get going)\n"
    "  --batch N      segments per step (default 8)\n"
    "  --segment N    output samples per segment (default 8192)\n"
    "  --odd          the pedal clips both half-waves alike: tie the model so that its output turns\n"
    "                 over exactly with its input (no even harmonics of its own; a little less to fit with)\n"
    "  --no-plot      do not write the PNG next to the model\n"
    "  --head-scale S the model's fixed output scale (default: the target's RMS)\n"
    "  --start FILE   go on from a model file of the same shape (its weights and output scale),\n"
    "                 e.g. to give a model more time in several runs\n";

// True only if the whole text is one number. std::stod stops quietly at the first character it
// cannot use, so for "48k" it gives 48 with used at 2 of 3 characters, and the length check turns
// that down. Text with no number, or one too large for a double, makes it throw, which also ends
// as false.
bool number(const std::string& text, double& value)
{
    try
    {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size();
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help")
    {
        std::cout << usage;
        // Help that was asked for is a success; a bare call is a usage error.
        return args.empty() ? 2 : 0;
    }
    std::vector<std::string> positional;
    std::string startPath;
    // validation stays 0 when the option is absent, and fit receives it as that.
    double rate = 48000, value = 0, validation = 0;
    capture::TrainCommand cmd;
    // Descriptor 2 is standard error: with it redirected to a file or pipe, the bar is off.
    cmd.progressBar = isatty(2) != 0;
    for (std::size_t i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // Reads the value after the current option and steps past it, or ends the program with
        // status 2. The bounds are inclusive and also keep the callers' casts in range; those
        // casts drop fractions, so --steps 2.7 gives 2. The seed's limit of 9e15 lies below 2^53,
        // so each whole seed up to it is exact in a double.
        const auto numeric = [&](double lo, double hi)
        {
            // hasValue must be tested first, as it guards the read of args[i + 1].
            if (!hasValue || !number(args[i + 1], value) || value < lo || value > hi)
            {
                std::cerr << "error: " << a << " takes a number from " << lo << " to " << hi << "\n";
                std::exit(2);
            }
            // Without this step the loop would take the value itself for a file name or an option.
            ++i;
            return value;
        };
        if (a == "--rate")
            rate = numeric(1, 1e6);
        else if (a == "-o" || a == "--output")
        {
            if (!hasValue)
                break;
            cmd.outputPath = args[++i];
        }
        else if (a == "--name")
        {
            if (!hasValue)
                break;
            cmd.name = args[++i];
        }
        else if (a == "--channels")
            cmd.options.shape = capture::WaveNetShape::wider(static_cast<int>(numeric(3, 16)));
        else if (a == "--steps")
            cmd.options.steps = static_cast<int>(numeric(1, 1e7));
        else if (a == "--minutes")
            cmd.options.maxSeconds = 60.0 * numeric(0.01, 1e5);
        else if (a == "--cpu-minutes")
            cmd.options.maxCpuSeconds = 60.0 * numeric(0.01, 1e5);
        else if (a == "--threads")
            cmd.options.threads = static_cast<int>(numeric(1, 256));
        else if (a == "--seed")
            cmd.options.seed = static_cast<std::uint64_t>(numeric(0, 9e15));
        else if (a == "--lr")
        {
            cmd.options.rateStart = numeric(1e-5, 1.0);
            // The end rate follows the start rate, so the decay stays 25-fold: --lr 0.01 ends at
            // 0.0004.
            cmd.options.rateEnd = cmd.options.rateStart / 25.0;
        }
        else if (a == "--patience")
            cmd.options.patience = static_cast<int>(numeric(1, 1e6));
        else if (a == "--batch")
            cmd.options.batch = static_cast<int>(numeric(1, 256));
        else if (a == "--segment")
            cmd.options.segmentOutputs = static_cast<int>(numeric(256, 1 << 20));
        else if (a == "--validation")
            validation = numeric(1, 1e10);
        else if (a == "--head-scale")
            cmd.options.headScale = numeric(1e-4, 10);
        else if (a == "--odd")
            cmd.options.oddSymmetric = true;
        else if (a == "--no-plot")
            cmd.plot = false;
        else if (a == "--start")
        {
            if (!hasValue)
                break;
            startPath = args[++i];
        }
        else if (!a.empty() && a[0] == '-')
        {
            // A file name that begins with a dash lands here too; written as ./-name it passes as
            // a file.
            std::cerr << "error: unknown option " << a << "\n" << usage;
            return 2;
        }
        else
            positional.push_back(a);
    }
    // Waits until all options are read, because the weights are taken for the chosen shape and
    // --channels may come after --start.
    if (!startPath.empty())
    {
        try
        {
            std::ifstream file(startPath);
            if (!file)
                throw std::runtime_error("cannot read " + startPath);
            cmd.options.start = capture::weightsOf(nlohmann::json::parse(file), cmd.options.shape);
        }
        catch (const std::exception& e)
        {
            std::cerr << "error: " << startPath << ": " << e.what() << "\n";
            return 2;
        }
    }
    if (args[0] == "sections" && positional.size() == 1)
        return capture::printSections(positional[0], std::cout, std::cerr);
    if (args[0] == "signal" && positional.size() == 1)
        return capture::writeSignalFile(positional[0], rate, std::cout, std::cerr);
    // One model plus input and output pairs makes an odd count: five names are the model and two
    // pairs.
    if (args[0] == "run" && positional.size() >= 3 && positional.size() % 2 == 1)
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (std::size_t k = 1; k + 1 < positional.size(); k += 2)
            files.emplace_back(positional[k], positional[k + 1]);
        return capture::runModelFiles(positional[0], files, std::cerr);
    }
    if (args[0] == "fit" && positional.size() == 2 && !cmd.outputPath.empty())
    {
        capture::FitCommand fit;
        fit.inputPath = positional[0];
        fit.targetPath = positional[1];
        fit.outputPath = cmd.outputPath;
        fit.name = cmd.name;
        // Held as a double until here because it shares the number parser with the other options.
        fit.validationSamples = static_cast<std::size_t>(validation);
        fit.options = cmd.options;
        fit.interrupt = &interrupted;
        // Installed just before the long job, so that until now, and in the other commands, Ctrl-C
        // keeps its default effect.
        std::signal(SIGINT, onInterrupt);
        return capture::fitPair(fit, std::cout, std::cerr);
    }
    if (args[0] == "train" && positional.size() == 2 && !cmd.outputPath.empty())
    {
        cmd.signalPath = positional[0];
        cmd.recordingPath = positional[1];
        // Names the model after its output file, without folder or last extension:
        // out/my.pedal.nam gives my.pedal. A dot in first place is kept, so .nam stays .nam rather
        // than becoming empty.
        if (cmd.name.empty())
        {
            const auto slash = cmd.outputPath.find_last_of('/');
            cmd.name = cmd.outputPath.substr(slash == std::string::npos ? 0 : slash + 1);
            if (const auto dot = cmd.name.rfind('.'); dot != std::string::npos && dot > 0)
                cmd.name.resize(dot);
        }
        cmd.interrupt = &interrupted;
        std::signal(SIGINT, onInterrupt);
        return capture::trainCapture(cmd, std::cout, std::cerr);
    }
    // Reached by an unknown command, and by a known one with the wrong number of files or, for fit
    // and train, no output path.
    std::cerr << usage;
    return 2;
}
