/*
 * Runs the tool's commands from file paths to exit codes: it makes the capture signal, lists its
 * sections, trains a model on a recording or an aligned pair, and plays a saved model over raw
 * samples. Training goes one way: WAV files are read and checked, placed in a TrainingSet, handed
 * to a Trainer, and the resulting weights become a JSON document that gets its metadata before it
 * is written. Messages go to the streams the caller passes in. Small shared helpers format
 * numbers, print progress and replace the output file.
 */
#include "Session.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "CaptureSignal.h"
#include "Loss.h"
#include "ModelFile.h"
#include "Plot.h"
#include "Recording.h"
#include "Wav.h"

namespace capture
{
namespace
{
// Formats into a string, so the caller's stream keeps its own precision and flags.
std::string fixed(double v, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::string clock(double seconds)
{
    const auto s = static_cast<long>(std::lround(std::max(0.0, seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

nlohmann::json dateNow()
{
    // The tm fields count years from 1900 and months from zero, hence the two offsets below.
    // localtime_r fills the caller's struct instead of a shared static one.
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return {{"year", local.tm_year + 1900}, {"month", local.tm_mon + 1}, {"day", local.tm_mday},
            {"hour", local.tm_hour},        {"minute", local.tm_min},    {"second", local.tm_sec}};
}

// A progress bar redrawn in place on a terminal, otherwise a line per validation.
std::function<void(const TrainProgress&)> progressPrinter(bool bar, int validateEvery, std::ostream& err)
{
    // The stream is captured by reference, so it must outlive the returned function. validateEvery
    // must not be zero, because every call takes the step modulo it.
    return [bar, validateEvery, &err](const TrainProgress& p)
    {
        const bool validated = p.step % validateEvery == 0;
        if (!bar && !validated)
            return;
        constexpr int width = 30;
        // At done = 0.5 this gives 15 '#' cells, and the resize below pads the string with dots to
        // 30. A value over 1 is cut back to 30, but done must not be negative, since the count is
        // then cast to an unsigned size.
        const int filled = static_cast<int>(width * p.done);
        std::string cells(static_cast<std::size_t>(filled), '#');
        cells.resize(width, '.');
        err << (bar ? "\r" : "") << "[" << cells << "] step " << p.step << "  validation ESR "
            << fixed(p.validationEsr, 4) << " (best " << fixed(p.bestEsr, 4) << ")  " << clock(p.secondsLeft)
            << " left " << (bar ? "" : "\n");
        // The bar's line has no newline to push it out, so it is flushed by hand.
        err.flush();
    };
}

// Written beside the target and renamed over it, so a failed write leaves no half file.
bool writeDocument(const std::filesystem::path& target, const nlohmann::json& doc, std::ostream& err)
{
    // Also covers the JSON dump itself, which throws when a string, such as a model name, is not
    // valid UTF-8.
    try
    {
        const auto temp = target.string() + ".part";
        {
            // The inner block closes the stream, and so flushes its buffer, before the rename. A
            // failed open needs no test of its own: it sets the stream's fail state, which the
            // check after the write sees.
            std::ofstream f(temp);
            f << doc.dump() << "\n";
            if (!f)
                throw std::runtime_error("cannot write " + target.string());
        }
        std::filesystem::rename(temp, target);
        return true;
    }
    catch (const std::exception& e)
    {
        err << "error: " << e.what() << "\n";
        return false;
    }
}
} // namespace

int writeSignalFile(const std::string& path, double rate, std::ostream& out, std::ostream& err)
{
    // An unsupported rate is a usage error and returns 2; a failure while making or writing the
    // signal returns 1.
    if (!supportedRate(rate))
    {
        err << "error: the signal can be made at 44100, 48000, 88200 or 96000 Hz\n";
        return 2;
    }
    try
    {
        const auto signal = makeCaptureSignal(rate);
        writeWav24(path, signal.samples, rate);
        out << "wrote " << path << ": " << fixed(static_cast<double>(signal.samples.size()) / rate, 1)
            << " s at " << fixed(rate, 0)
            << " Hz, 24-bit mono. Play it through the pedal and record the return at the "
            << "same rate, from just before it starts to after it ends.\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "error: " << e.what() << "\n";
        return 1;
    }
}

int printSections(const std::string& path, std::ostream& out, std::ostream& err)
{
    try
    {
        const auto file = readWav(path);
        if (!supportedRate(file.sampleRate))
            throw std::runtime_error(path + " is not a capture signal");
        // The file supplies only its rate; the layout comes from a signal generated at that rate.
        // The loop's reference to the member keeps the whole temporary signal alive, which a
        // reference returned by a function called on it would not do.
        for (const auto& s : makeCaptureSignal(file.sampleRate).sections)
            out << s.name << " " << s.begin << " " << s.end << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "error: " << e.what() << "\n";
        return 2;
    }
}

int trainCapture(const TrainCommand& cmd, std::ostream& out, std::ostream& err)
{
    // Started before the files are read, so the reported seconds include loading, checking and
    // evaluation as well as training. A steady clock is unaffected by changes to the system time.
    const auto t0 = std::chrono::steady_clock::now();
    Audio signalFile, recording;
    try
    {
        signalFile = readWav(cmd.signalPath);
        recording = readWav(cmd.recordingPath);
    }
    catch (const std::exception& e)
    {
        err << "error: " << e.what() << "\n";
        return 2;
    }
    if (signalFile.channels.size() != 1 || !supportedRate(signalFile.sampleRate))
    {
        err << "error: " << cmd.signalPath
            << " is not a capture signal (make one with: gritlantern-capture signal)\n";
        return 2;
    }
    const auto signal = makeCaptureSignal(signalFile.sampleRate);
    // The length is compared first, which keeps the sampled comparison below within the file.
    bool same = signalFile.frames() == signal.samples.size();
    // Every 97th sample is enough to tell signals apart cheaply: 48000 samples take 495
    // comparisons. The tolerance leaves room for 24-bit rounding, whose step is about 1.2e-7.
    for (std::size_t i = 0; same && i < signal.samples.size(); i += 97)
        same = std::abs(signalFile.channels[0][i] - signal.samples[i]) < 1e-6f;
    if (!same)
    {
        err << "error: " << cmd.signalPath
            << " is not this version's capture signal (make it again with: gritlantern-capture signal)\n";
        return 2;
    }

    const auto checked = checkRecording(signal, recording);
    if (!checked.ok())
    {
        err << "error: " << checked.error << "\n";
        return 2;
    }
    for (const auto& note : checked.notes)
        out << "note: " << note << "\n";
    const double rate = signal.sampleRate;
    out << "latency " << checked.latency << " samples (" << fixed(1000.0 * checked.latency / rate, 2)
        << " ms), noise floor " << fixed(checked.noiseFloorDb, 1) << " dBFS\n";

    TrainingSet data;
    // The input is the generated signal, not the samples read from the file. The aligned return
    // has the same length, so one index means the same moment in both.
    data.input = signal.samples;
    data.target = checked.aligned;
    data.sampleRate = rate;
    // One unbroken range, so whatever lies between the start of the silence and the end of the
    // playing is trained on too.
    data.training = {{signal.section("silence").begin, signal.section("playing").end}};
    const auto& val = signal.section("validation");
    data.validation = {val.begin, val.end};

    const auto& shape = cmd.options.shape;
    const double cost = static_cast<double>(shape.multiplyAddsPerSample());
    const double profileCost = static_cast<double>(WaveNetShape::profile().multiplyAddsPerSample());
    out << "model: " << shape.channels << " channels, " << shape.weightCount() << " weights, "
        << static_cast<long>(cost) << " multiply-adds per sample (" << fixed(cost / profileCost, 1)
        << "x a built-in profile's cost)\n";

    Trainer trainer(data, cmd.options);
    out << "training on " << trainer.threadCount() << " thread" << (trainer.threadCount() > 1 ? "s" : "")
        << ", up to " << cmd.options.steps << " steps (Ctrl-C stops and keeps the best model so far)\n";
    // Progress goes to the other stream, so the lines above are pushed out before the long run
    // begins.
    out.flush();
    const auto progress = progressPrinter(cmd.progressBar, cmd.options.validateEvery, err);
    const auto result = trainer.run(progress, cmd.interrupt);
    // The redrawn bar never ends its line; this does, so later output starts on a fresh one.
    if (cmd.progressBar)
        err << "\n";
    // An interrupt takes precedence over an early stop, and the "ended" entry in the metadata
    // tests them in the same order.
    if (result.interrupted)
        out << "stopped by Ctrl-C: keeping the best model so far\n";
    else if (result.stoppedEarly)
        out << "stopped early: the validation section stopped improving\n";

    // ESR per section, from the runtime's model over the whole signal.
    nlohmann::json doc = modelDocument(shape, result.weights, rate);
    auto model = buildModel(doc);
    // The whole signal is run in one pass, so section offsets index the output, the input and the
    // target alike.
    const auto y = runModel(*model, data.input.data(), data.input.size());
    nlohmann::json sections = nlohmann::json::object();
    for (const char* name : {"sweeps", "noise", "playing", "validation"})
    {
        const auto& s = signal.section(name);
        sections[name] = esr(y.data() + s.begin, data.target.data() + s.begin, s.end - s.begin);
    }
    // Measured from the document while it holds only the model; the results then go into its
    // metadata.
    const auto levels = measureLevels(doc, rate);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Loudness and gain are rounded to four decimals, so 0.123456 is stored as 0.1235. The
    // top-level validation_esr is the trainer's figure, while the "esr" entry holds those computed
    // above from the built model.
    doc["metadata"] = {
        {"name", cmd.name},
        {"loudness", std::round(levels.loudness * 1e4) / 1e4},
        {"gain", std::round(levels.gain * 1e4) / 1e4},
        {"date", dateNow()},
        {"validation_esr", result.validationEsr},
        {"training",
         {{"tool", "gritlantern-capture"},
          {"steps", result.steps},
          {"seconds", std::round(seconds * 10) / 10},
          {"threads", trainer.threadCount()},
          {"batch", cmd.options.batch},
          {"segment", cmd.options.segmentOutputs},
          {"seed", cmd.options.seed},
          {"continued", !cmd.options.start.empty()}, // from an earlier model: the steps are this run's
          {"odd_symmetric", cmd.options.oddSymmetric},
          {"latency_samples", checked.latency},
          {"aligned_by_samples", checked.shift},
          {"polarity_inverted", checked.inverted},
          {"esr", sections},
          {"ended", result.interrupted    ? "interrupted"
                    : result.stoppedEarly ? "stopped early"
                                          : "finished"}}},
    };

    const std::filesystem::path target(cmd.outputPath);
    // The model is saved before any plotting, so a picture that cannot be written costs a note and
    // not the training.
    if (!writeDocument(target, doc, err))
        return 1;

    // Stays empty when no picture was asked for or writing it failed; the closing report then
    // names the model file alone.
    std::string picture;
    if (cmd.plot)
    {
        PlotData plot;
        // Transfer curve: the loudest sweep's cycles around 250 Hz, where a guitar's low notes
        // clip (the pedal's filters open the curve into a loop).
        const auto& sweeps = signal.section("sweeps");
        const double top = std::min(20000.0, 0.45 * rate);
        // Seconds into a 3 s logarithmic sweep from 20 Hz to top at which it passes 250 Hz. At 48
        // kHz top is 20000, so this is 3 * ln(12.5) / ln(1000), about 1.10 s.
        const double at = 3.0 * std::log(250.0 / 20.0) / std::log(top / 20.0);
        // Sweeps start 3.25 s apart, so three steps reach the fourth one. With the offset above,
        // the stretch begins about 10.85 s into the section at 48 kHz.
        const auto loud = sweeps.begin + static_cast<std::size_t>((3 * 3.25 + at) * rate);
        // 12 ms holds three cycles of 250 Hz, about 576 samples at 48 kHz.
        const auto n = static_cast<std::size_t>(0.012 * rate);
        plot.input.assign(data.input.begin() + static_cast<long>(loud),
                          data.input.begin() + static_cast<long>(loud + n));
        plot.recorded.assign(data.target.begin() + static_cast<long>(loud),
                             data.target.begin() + static_cast<long>(loud + n));
        plot.modelled.assign(y.begin() + static_cast<long>(loud), y.begin() + static_cast<long>(loud + n));
        const auto quiet = sweeps.begin + static_cast<std::size_t>(3.25 * rate); // the -18 dBFS sweep
        // All three pointers take the same offset to stay in step. The length is 3 s, not 3.25,
        // which leaves out the gap before the next sweep.
        measureResponse(plot, data.input.data() + quiet, data.target.data() + quiet, y.data() + quiet,
                        static_cast<std::size_t>(3.0 * rate), rate);
        // Works on a copy, so target keeps its own extension for the report: amp.json gives
        // amp.png.
        picture = std::filesystem::path(target).replace_extension(".png").string();
        try
        {
            writePlot(picture, plot);
        }
        catch (const std::exception& e)
        {
            out << "note: " << e.what() << "\n";
            picture.clear();
        }
    }

    out << "wrote " << target.string() << (picture.empty() ? "" : " and " + picture) << "\n";
    out << "ESR (error energy over signal energy; below 0.01 is hard to tell apart):";
    for (const char* name : {"sweeps", "noise", "playing", "validation"})
        out << " " << name << " " << fixed(sections[name].get<double>(), 4);
    out << "\nloudness " << fixed(levels.loudness, 1) << " dB, gain " << fixed(levels.gain, 2) << ", "
        << result.steps << " steps in " << clock(seconds) << "\n";
    return 0;
}
int fitPair(const FitCommand& cmd, std::ostream& out, std::ostream& err)
{
    Audio input, target;
    try
    {
        input = readWav(cmd.inputPath);
        target = readWav(cmd.targetPath);
    }
    catch (const std::exception& e)
    {
        err << "error: " << e.what() << "\n";
        return 2;
    }
    if (input.channels.size() != 1 || target.channels.size() != 1 || input.sampleRate != target.sampleRate ||
        input.frames() != target.frames())
    {
        err << "error: the input and the target must be mono files of the same rate and length\n";
        return 2;
    }
    // Taken before the channels are moved out below, after which input no longer holds the
    // samples.
    const std::size_t n = input.frames();
    const auto context = static_cast<std::size_t>(cmd.options.shape.receptiveField());
    // With 480000 samples, 48000 for validation, a context of 4000 and segments of 8000, the sum
    // is 60000 and passes. Training then covers 4000 to 432000 and validation the rest.
    if (cmd.validationSamples == 0 || cmd.validationSamples + context + cmd.options.segmentOutputs > n)
    {
        err << "error: --validation must leave at least one segment and its context for training\n";
        return 2;
    }
    TrainingSet data;
    data.input = std::move(input.channels[0]);
    data.target = std::move(target.channels[0]);
    data.sampleRate = input.sampleRate;
    // Starts one receptive field in, so that even the first trained sample has a full history of
    // input before it.
    data.training = {{context, n - cmd.validationSamples}};
    data.validation = {n - cmd.validationSamples, n};
    try
    {
        Trainer trainer(data, cmd.options);
        const auto result =
            trainer.run(progressPrinter(false, cmd.options.validateEvery, err), cmd.interrupt);
        nlohmann::json doc = modelDocument(cmd.options.shape, result.weights, data.sampleRate);
        // Holds no loudness, gain or date, unlike a capture's metadata, and the seconds are the
        // trainer's own time, without the file reading.
        doc["metadata"] = {{"name", cmd.name},
                           {"validation_esr", result.validationEsr},
                           {"training",
                            {{"tool", "gritlantern-capture fit"},
                             {"steps", result.steps},
                             {"seconds", std::round(result.seconds * 10) / 10},
                             {"threads", trainer.threadCount()},
                             {"seed", cmd.options.seed},
                             {"continued", !cmd.options.start.empty()},
                             {"odd_symmetric", cmd.options.oddSymmetric}}}};
        if (!writeDocument(cmd.outputPath, doc, err))
            return 1;
        out << "wrote " << cmd.outputPath << ": validation ESR " << fixed(result.validationEsr, 5) << ", "
            << result.steps << " steps in " << clock(result.seconds) << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "error: " << e.what() << "\n";
        return 2;
    }
}
int runModelFiles(const std::string& modelPath,
                  const std::vector<std::pair<std::string, std::string>>& inputOutput, std::ostream& err)
{
    try
    {
        std::ifstream m(modelPath);
        if (!m)
            throw std::runtime_error("cannot read " + modelPath);
        const auto doc = nlohmann::json::parse(m);
        for (const auto& [inPath, outPath] : inputOutput)
        {
            std::ifstream in(inPath, std::ios::binary);
            if (!in)
                throw std::runtime_error("cannot read " + inPath);
            std::vector<float> x;
            float v = 0;
            // A trailing piece shorter than four bytes fails the read and is dropped: a 10-byte
            // file gives two samples. Bytes are taken in the host's order.
            while (in.read(reinterpret_cast<char*>(&v), sizeof v))
                x.push_back(v);
            // The document is parsed once, but each input gets a new model, so no state carries
            // over from the previous file.
            auto model = buildModel(doc);
            model->prewarm(); // as after silence: a network with biases does not rest at zero
            const auto y = runModel(*model, x.data(), x.size());
            std::ofstream out(outPath, std::ios::binary);
            out.write(reinterpret_cast<const char*>(y.data()),
                      static_cast<std::streamsize>(y.size() * sizeof(float)));
            // Ends the whole run at the first failure; outputs already written for earlier pairs
            // stay on disk.
            if (!out)
                throw std::runtime_error("cannot write " + outPath);
        }
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "error: " << e.what() << "\n";
        return 2;
    }
}
} // namespace capture
