// Figures that are not speeds: how far the output moves when the same riff starts a few samples
// later (the resampling grid at rates other than 48 kHz), what loading a capture costs in memory
// at its peak and afterwards, and what idle instances cost in CPU. Each runs once and reports its
// figures as counters.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "PluginProcessor.h"

namespace
{
void setParam(CobblewortAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// A riff of plucked notes: decaying partials, a new note every quarter second.
std::vector<float> riff(double rate, int samples)
{
    const double notes[] = {82.41, 110.0, 146.83, 98.0, 82.41, 123.47, 164.81, 110.0};
    std::vector<float> x(static_cast<std::size_t>(samples), 0.0f);
    const int step = static_cast<int>(rate / 4);
    for (int n = 0; n * step < samples; ++n)
        for (int i = n * step; i < samples; ++i)
        {
            const double t = (i - n * step) / rate;
            double v = 0.0;
            for (int k = 1; k <= 6; ++k)
                v += std::exp(-4.0 * k * t) / k * std::sin(2.0 * M_PI * notes[n % 8] * k * t);
            x[static_cast<std::size_t>(i)] += static_cast<float>(0.25 * v);
        }
    return x;
}

// The output for the riff after `delay` samples of silence, from the riff's start on.
std::vector<float> played(double rate, const std::vector<float>& input, int delay)
{
    CobblewortAudioProcessor p;
    setParam(p, "pedalBBypass", 0.0f);
    p.prepareToPlay(rate, 512);
    std::vector<float> signal(static_cast<std::size_t>(delay), 0.0f);
    signal.insert(signal.end(), input.begin(), input.end());
    juce::AudioBuffer<float> buffer(2, static_cast<int>(signal.size()));
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom(c, 0, signal.data(), buffer.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, start,
                                       std::min(512, buffer.getNumSamples() - start));
        p.processBlock(block, midi);
    }
    const float* out = buffer.getReadPointer(0) + delay;
    return {out, out + input.size()};
}

// The same riff started 1, 37 and 100 samples later: the largest change of any output sample,
// next to the output's peak. At 48 kHz the models run on the host's own samples and the figure is 0.
void BM_ShiftedInput(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const auto input = riff(rate, static_cast<int>(2 * rate));
    for (auto _ : state)
    {
        const auto reference = played(rate, input, 0);
        float peak = 0.0f, worst = 0.0f;
        for (const float v : reference)
            peak = std::max(peak, std::abs(v));
        for (const int delay : {1, 37, 100})
        {
            const auto shifted = played(rate, input, delay);
            for (std::size_t i = 0; i < reference.size(); ++i)
                worst = std::max(worst, std::abs(shifted[i] - reference[i]));
        }
        state.counters["peak"] = peak;
        state.counters["worst_change"] = worst;
        state.counters["change_dB"] = 20.0 * std::log10(std::max(worst, 1e-12f) / peak);
    }
}
BENCHMARK(BM_ShiftedInput)->Arg(44100)->Arg(48000)->Arg(96000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process's resident memory now and at its peak since the last reset, in MB.
double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0.0;
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

juce::File captureFile(const juce::String& name, const std::string& text)
{
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
    file.replaceWithData(text.data(), text.size());
    return file;
}

std::string standardCaptureText()
{
    juce::MemoryBlock data;
    juce::File(GRITLANTERN_FIXTURES_DIR)
        .getChildFile("nam-conformance/standard_wavenet.nam")
        .loadFileAsData(data);
    return data.toString().toStdString();
}

// Loading a capture on a prepared instance, from the request to both models playing: the rise of
// resident memory at its peak and what stays once it is installed. Files up to the 16 MB bound:
// a standard capture, the same with a 7 MB name in its metadata (kept as text), padded with
// 15 MB of spaces, and a 16 MB list of zero weights (refused).
void BM_CaptureMemory(benchmark::State& state)
{
    const std::string standard = standardCaptureText();
    if (standard.empty())
    {
        state.SkipWithError("the standard capture fixture is missing");
        return;
    }
    std::string text;
    switch (state.range(0))
    {
    case 0:
        text = standard;
        break;
    case 1:
    {
        std::string filler;
        juce::Random rng(7);
        for (int i = 0; i < (7 << 20); ++i)
            filler += static_cast<char>('a' + rng.nextInt(26));
        text = standard;
        text.insert(text.find('{') + 1, "\"notes\": \"" + filler + "\", ");
        break;
    }
    case 2:
        text = standard + std::string((15u << 20), ' ');
        break;
    default:
        text = "{\"version\": \"0.7.0\", \"architecture\": \"Linear\", \"config\": {\"receptive_field\": 4}, "
               "\"weights\": [";
        while (text.size() < (16u << 20) - 4)
            text += "0,";
        text += "0]}";
        break;
    }
    const auto file = captureFile("gritlantern-bench-capture.nam", text);
    for (auto _ : state)
    {
        CobblewortAudioProcessor p;
        p.prepareToPlay(44100.0, 512);
        p.waitForPendingModelLoads(10000);
        const double before = statusMegabytes("VmRSS:");
        const auto heapBefore = mallinfo2();
        resetPeakMemory();
        p.loadCaptureFile(0, file);
        p.waitForPendingModelLoads(30000);
        state.counters["file_MB"] = text.size() / 1048576.0;
        state.counters["loaded"] = p.captureName(0).isNotEmpty() ? 1 : 0;
        state.counters["peak_rise_MB"] = statusMegabytes("VmHWM:") - before;
        juce::Thread::sleep(500); // the loader frees the text and document after installing
        state.counters["kept_MB"] = statusMegabytes("VmRSS:") - before;
        const auto heapAfter = mallinfo2();
        state.counters["heap_kept_MB"] = (static_cast<double>(heapAfter.uordblks + heapAfter.hblkhd) -
                                          static_cast<double>(heapBefore.uordblks + heapBefore.hblkhd)) /
                                         1048576.0;
    }
    file.deleteFile();
}
BENCHMARK(BM_CaptureMemory)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// Four instances restoring a session that holds the largest kind of capture accepted (a
// standard capture with 7 MB of text in its metadata), as a project with four such tracks opens:
// the rise of resident memory at its peak and what stays once every model plays.
void BM_FourCaptureSession(benchmark::State& state)
{
    std::string filler;
    juce::Random rng(7);
    for (int i = 0; i < (7 << 20); ++i)
        filler += static_cast<char>('a' + rng.nextInt(26));
    std::string text = standardCaptureText();
    if (text.empty())
    {
        state.SkipWithError("the standard capture fixture is missing");
        return;
    }
    text.insert(text.find('{') + 1, "\"notes\": \"" + filler + "\", ");
    filler = {};
    const auto file = captureFile("gritlantern-bench-session-capture.nam", text);
    text = {};
    juce::MemoryBlock session;
    {
        CobblewortAudioProcessor p;
        p.prepareToPlay(44100.0, 512);
        p.loadCaptureFile(0, file);
        p.waitForPendingModelLoads(30000);
        if (p.captureName(0).isEmpty())
        {
            state.SkipWithError("the capture did not load");
            return;
        }
        p.getStateInformation(session);
    }
    file.deleteFile();
    malloc_trim(0);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<CobblewortAudioProcessor>> tracks;
        for (int i = 0; i < 4; ++i)
        {
            tracks.push_back(std::make_unique<CobblewortAudioProcessor>());
            tracks.back()->prepareToPlay(44100.0, 512);
            tracks.back()->waitForPendingModelLoads(10000);
        }
        const double before = statusMegabytes("VmRSS:");
        resetPeakMemory();
        for (auto& track : tracks)
            track->setStateInformation(session.getData(), static_cast<int>(session.getSize()));
        int loaded = 0;
        for (auto& track : tracks)
        {
            track->waitForPendingModelLoads(60000);
            loaded += track->captureName(0).isNotEmpty() ? 1 : 0;
        }
        state.counters["session_MB"] = session.getSize() / 1048576.0;
        state.counters["loaded"] = loaded;
        state.counters["peak_rise_MB"] = statusMegabytes("VmHWM:") - before;
        juce::Thread::sleep(500);
        state.counters["kept_MB"] = statusMegabytes("VmRSS:") - before;
    }
}
BENCHMARK(BM_FourCaptureSession)->Iterations(1)->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Twenty prepared instances with no audio and no requests, for two seconds: the CPU they take,
// per instance, in percent of one core.
void BM_IdleInstances(benchmark::State& state)
{
    constexpr int instances = 20;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<CobblewortAudioProcessor>> idle;
        for (int i = 0; i < instances; ++i)
        {
            idle.push_back(std::make_unique<CobblewortAudioProcessor>());
            idle.back()->prepareToPlay(44100.0, 512);
        }
        for (auto& p : idle)
            p->waitForPendingModelLoads(10000);
        juce::Thread::sleep(200);
        const double start = processCpuSeconds();
        const double wallStart = juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep(2000);
        const double cpu = processCpuSeconds() - start;
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
        state.counters["percent_of_core_each"] = 100.0 * cpu / wall / instances;
    }
}
BENCHMARK(BM_IdleInstances)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
