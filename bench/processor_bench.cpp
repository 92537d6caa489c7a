// Whole-processor figures: a profile change and a capture load from request to both models
// installed, a prepare that builds all four models, and the audio thread's cost with both pedals on,
// next to the cost of the bare model runs inside it.
//
// The audio figures are also stated against the floor: the four model runs' multiply-adds (two
// pedals, two channels, at the models' 48 kHz) done at this core's FMA peak, measured in the same
// run. Targets: the whole processor at most 2.0 times the floor at 44.1 and 48 kHz with 512-sample
// blocks, 2.3 times at 128, 3.0 times at 96 kHz; quiet passages at most 1.05 times playing;
// identical channels at most 0.55 times different ones. A summary table closes the run.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdio>
#include <map>
#include <string>

#include "PluginProcessor.h"
#include "StateFraming.h"
#include "fma_peak.h"
#include "models/ProfileCatalogue.h"
#include "profile_shape.h"

namespace
{
void setParam(CobblewortAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

void BM_ProfileChange(benchmark::State& state)
{
    CobblewortAudioProcessor p;
    p.prepareToPlay(44100.0, 512);
    int next = 1;
    for (auto _ : state)
    {
        setParam(p, "pedalAProfile", static_cast<float>(next));
        if (!p.waitForPendingModelLoads(10000))
            state.SkipWithError("load did not settle");
        next = (next + 7) % 20;
    }
}
BENCHMARK(BM_ProfileChange)->Unit(benchmark::kMillisecond)->UseRealTime();

// A user's capture, from the request to both channels' models installed and playing: the
// standard 0.5 WaveNet capture (about 300 KB), at 48 kHz. Target: 50 ms or less.
void BM_CaptureLoad(benchmark::State& state)
{
    const auto file =
        juce::File(GRITLANTERN_FIXTURES_DIR).getChildFile("nam-conformance/standard_wavenet.nam");
    if (!file.existsAsFile())
    {
        state.SkipWithError("the standard capture fixture is missing");
        return;
    }
    CobblewortAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    for (auto _ : state)
    {
        p.loadCaptureFile(0, file);
        if (!p.waitForPendingModelLoads(10000) || p.captureName(0).isEmpty())
            state.SkipWithError("the capture did not load");
    }
}
BENCHMARK(BM_CaptureLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareToPlay(benchmark::State& state)
{
    CobblewortAudioProcessor p;
    for (auto _ : state)
        p.prepareToPlay(44100.0, 512);
}
BENCHMARK(BM_PrepareToPlay)->Unit(benchmark::kMillisecond);

// Restoring damaged or oversized states: each must be refused or taken quickly, whatever its size.
void BM_SetStateInformation(benchmark::State& state)
{
    CobblewortAudioProcessor p;
    const auto wrap = [](const std::string& text)
    {
        const auto blob = state_framing::framed(text);
        return juce::MemoryBlock(blob.data(), blob.size());
    };
    constexpr std::size_t size = 16u << 20;
    juce::MemoryBlock blob;
    switch (state.range(0))
    {
    case 0: // 16 MB of junk
        blob.setSize(size, true);
        break;
    case 1: // a good state with a 16 MB attribute
        blob = wrap("<PARAMS huge=\"" + std::string(size - 64, 'x') +
                    "\"><PARAM id=\"tone\" value=\"3\"/></PARAMS>");
        break;
    case 4: // 16 MB of empty elements
    {
        std::string many = "<PARAMS>";
        while (many.size() + 20 < size)
            many += "<PARAM id=\"tone\"/>";
        blob = wrap(many + "</PARAMS>");
        break;
    }
    case 2: // 16 MB of nesting
    {
        std::string deep;
        while (deep.size() + 8 < size)
            deep += "<PARAMS>";
        blob = wrap(deep);
        break;
    }
    default: // a normal state
        p.getStateInformation(blob);
    }
    for (auto _ : state)
        p.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    state.SetLabel(std::array{"16 MB junk", "16 MB attribute", "16 MB nesting", "normal",
                              "16 MB of elements"}[state.range(0)]);
}
BENCHMARK(BM_SetStateInformation)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

constexpr double benchRates[] = {44100.0, 48000.0, 96000.0};
constexpr int profileA = 7; // GNAR
constexpr int profileB = 9; // GREEN, pedal B's default
// Blocks of noise made before timing starts, played in turn.
constexpr std::size_t storedBlocks = 64;

// Best FMA peak of this run, GFLOP/s, on the widest registers the core has.
double peakGflops()
{
    static double peak = 0.0;
    if (peak == 0.0)
        peak = fmapeak::quickGflops(fmapeak::supported(fmapeak::Width::Zmm) ? fmapeak::Width::Zmm
                                                                            : fmapeak::Width::Ymm);
    return peak;
}

// The floor as a share of one core: four profile-shape runs at the models' own 48 kHz, every
// multiply-add at the peak.
double floorShare()
{
    return 4 * 2 * kProfileMacs * quillfen_sound::FixedRateNamIsland::defaultModelRate / (peakGflops() * 1e9);
}

// Share of a core (in thread CPU time) per benchmark, for the summary.
std::map<std::string, double> shares;

// Reports the share of one core that real-time processing took ("cpu_percent", in thread CPU
// time from cpuStart) and that share over the floor ("x_floor").
void reportShareOfCore(benchmark::State& state, const std::string& name, int block, double rate,
                       double cpuStart)
{
    const double seconds = fmapeak::cpuSeconds() - cpuStart;
    const double audio = static_cast<double>(state.iterations()) * block / rate;
    if (audio <= 0)
        return;
    const double share = seconds / audio;
    state.counters["cpu_percent"] = 100 * share;
    state.counters["x_floor"] = share / floorShare();
    shares[name] = share;
}

// Reports the share of one core that real-time processing takes ("cpu_percent"). Arguments:
// block size, identical channels (a guitar on a stereo track), host rate (index into benchRates),
// and level: 0 for playing (the gate open), 1 for hiss at -90 dBFS between notes (the gate at
// work), which is most of what a track holds while the guitarist waits.
void BM_ProcessBlock(benchmark::State& state)
{
    const double rate = benchRates[state.range(2)];
    const int block = static_cast<int>(state.range(0));
    CobblewortAudioProcessor p;
    setParam(p, "pedalBBypass", 0.0f);
    setParam(p, "pedalAProfile", static_cast<float>(profileA));
    setParam(p, "pedalBProfile", static_cast<float>(profileB));
    setParam(p, "tight", 0.1f);
    setParam(p, "mid", 3.0f);
    p.prepareToPlay(rate, block);
    p.waitForPendingModelLoads(10000);

    // The noise is made ahead: pausing the clock around making it each block costs system calls
    // that would land in the figure. Copying a stored block in is a few hundred bytes' work.
    const bool identical = state.range(1) != 0;
    const float amplitude = state.range(3) != 0 ? 3.0e-5f : 0.2f;
    juce::Random rng(1);
    std::vector<juce::AudioBuffer<float>> takes(storedBlocks, juce::AudioBuffer<float>(2, block));
    for (auto& take : takes)
        for (int i = 0; i < block; ++i)
        {
            const float x = amplitude * (2.0f * rng.nextFloat() - 1.0f);
            take.setSample(0, i, x);
            take.setSample(1, i, identical ? x : amplitude * (2.0f * rng.nextFloat() - 1.0f));
        }

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    std::size_t next = 0;
    const double cpuStart = fmapeak::cpuSeconds();
    for (auto _ : state)
    {
        buffer.makeCopyOf(takes[next], true);
        next = (next + 1) % takes.size();
        p.processBlock(buffer, midi);
    }
    reportShareOfCore(state,
                      "BM_ProcessBlock/" + std::to_string(block) + "/" + std::to_string(state.range(1)) +
                          "/" + std::to_string(state.range(2)) + "/" + std::to_string(state.range(3)),
                      block, rate, cpuStart);
}
BENCHMARK(BM_ProcessBlock)
    ->Args({128, 0, 0, 0})
    ->Args({512, 0, 0, 0})
    ->Args({512, 1, 0, 0})
    ->Args({512, 0, 1, 0})
    ->Args({512, 0, 2, 0})
    ->Args({512, 0, 0, 1})
    ->Unit(benchmark::kMicrosecond);

// The same four model runs with nothing around them: the two pedals' profiles, one model per
// channel, fed the model-rate samples that one host block of the given rate brings. The processor
// figure over this one is the cost of everything around the models.
void BM_BareModels(benchmark::State& state)
{
    const double rate = benchRates[state.range(1)];
    const int block = static_cast<int>(state.range(0));
    const double modelRate = quillfen_sound::FixedRateNamIsland::defaultModelRate;
    const int largest = static_cast<int>(std::ceil(block * modelRate / rate)) + 1;
    std::unique_ptr<ResamplingNAM> models[4];
    for (int m = 0; m < 4; ++m)
    {
        // At the model's own rate the island steps aside and the model runs on the samples given.
        models[m] = profiles::loadProfileByIndex(m < 2 ? profileA : profileB, modelRate, largest);
        if (models[m] == nullptr)
            return state.SkipWithError("profile did not load");
    }

    // Made ahead, as for the whole processor; each pass reads the next stored stretch.
    std::vector<std::vector<double>> takes(storedBlocks,
                                           std::vector<double>(static_cast<std::size_t>(largest)));
    juce::Random rng(1);
    for (auto& take : takes)
        for (auto& x : take)
            x = 0.2 * (2.0 * rng.nextDouble() - 1.0);
    std::vector<double> out(static_cast<std::size_t>(largest));
    std::size_t next = 0;
    double owed = 0.0;
    const double cpuStart = fmapeak::cpuSeconds();
    for (auto _ : state)
    {
        owed += block * modelRate / rate;
        const int n = static_cast<int>(owed);
        owed -= n;
        double* signal = takes[next].data();
        next = (next + 1) % takes.size();
        for (auto& model : models)
            model->process(signal, out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    reportShareOfCore(state, "BM_BareModels/" + std::to_string(block) + "/" + std::to_string(state.range(1)),
                      block, rate, cpuStart);
}
BENCHMARK(BM_BareModels)
    ->Args({128, 0})
    ->Args({512, 0})
    ->Args({512, 1})
    ->Args({512, 2})
    ->Unit(benchmark::kMicrosecond);
// The audio figures against the floor and against each other (each from the last run of its
// benchmark; with --benchmark_repetitions, prefer the aggregates printed above).
void printSummary()
{
    const auto share = [](const std::string& name) { return shares.count(name) ? shares.at(name) : 0.0; };
    const auto whole = [&](int block, int identical, int rate, int quiet)
    {
        return share("BM_ProcessBlock/" + std::to_string(block) + "/" + std::to_string(identical) + "/" +
                     std::to_string(rate) + "/" + std::to_string(quiet));
    };
    if (shares.empty())
        return;
    const double floor = floorShare();
    std::printf("\nFMA peak %.1f GFLOP/s; the floor (four profile runs at the peak) is %.3f %% of a core\n",
                peakGflops(), 100 * floor);
    std::printf("%-34s %9s %9s %9s\n", "both pedals on", "% core", "x floor", "target");
    const struct
    {
        const char* what;
        double value;
        double target;
    } rows[] = {
        {"44.1 kHz, 512", whole(512, 0, 0, 0), 2.0},
        {"48 kHz, 512", whole(512, 0, 1, 0), 2.0},
        {"44.1 kHz, 128", whole(128, 0, 0, 0), 2.3},
        {"96 kHz, 512", whole(512, 0, 2, 0), 3.0},
        {"44.1 kHz, 512, identical L/R", whole(512, 1, 0, 0), 0.0},
        {"44.1 kHz, 512, quiet", whole(512, 0, 0, 1), 0.0},
        {"bare models, 44.1 kHz, 512", share("BM_BareModels/512/0"), 0.0},
    };
    for (const auto& row : rows)
        if (row.value > 0)
            std::printf("%-34s %9.3f %9.2f %9s\n", row.what, 100 * row.value, row.value / floor,
                        row.target > 0 ? std::to_string(row.target).substr(0, 3).c_str() : "");
    const double playing = whole(512, 0, 0, 0);
    if (playing > 0)
        std::printf("quiet / playing %.2f (target at most 1.05); identical / different %.2f (at most 0.55)\n",
                    whole(512, 0, 0, 1) / playing, whole(512, 1, 0, 0) / playing);
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceSystem;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    peakGflops(); // before the processor's threads start
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
