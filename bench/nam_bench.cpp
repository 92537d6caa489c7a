// Model runtime speed: ns per sample of the profile-shape WaveNet and the standard 0.5 WaveNet
// (13802 weights) at blocks of 64 and 512, single thread, on every kernel set this CPU runs
// (the automatically chosen one is the last), plus the time to build and prewarm one profile model.
//
// Targets: profile shape <= 60 ns/sample, standard 0.5 <= 500 ns/sample (fast tanh on, as in the
// plug-in), build + prewarm <= 2 ms. Times are CPU time of the benchmark thread.
//
// The run starts with the core's FMA peak (FmaPeak/zmm, FmaPeak/ymm) and reports the profile shape
// in GFLOP/s and as a share of the best peak measured in the same run (the machine is shared, so
// only figures from one run compare). Targets: at least 75 % of the 512-bit peak at 512-sample
// blocks and 60 % at 64, on the best kernel set. A summary table closes the run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "fma_peak.h"
#include "nam/nam.h"
#include "profile_shape.h"
#include "random_models.h"

namespace
{
using namtest::json;

// Best FMA peak seen in this run per width, GFLOP/s.
std::map<fmapeak::Width, double> peaks;

double peakGflops(fmapeak::Width w)
{
    if (!fmapeak::supported(w))
        return 0.0;
    double& p = peaks[w];
    if (p == 0.0) // the peak benchmarks were filtered out: a short measurement instead
        p = fmapeak::quickGflops(w);
    return p;
}

// The widest register width this CPU runs: the share of its peak is the figure that counts.
fmapeak::Width widest()
{
    return fmapeak::supported(fmapeak::Width::Zmm) ? fmapeak::Width::Zmm : fmapeak::Width::Ymm;
}

// GFLOP/s of every reported profile-shape run (not the framework's shorter trial runs), or of
// the median when only aggregates are reported.
std::map<std::string, std::vector<double>> modelFigures;

// The usual console output, keeping the figures for the summary at the end.
class SummaryReporter : public benchmark::ConsoleReporter
{
  public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            const auto it = r.counters.find("GFLOPS");
            const bool figure = r.run_type == Run::RT_Iteration || r.aggregate_name == "median";
            if (figure && it != r.counters.end() && r.counters.count("peak_pct"))
                modelFigures[r.run_name.str()].push_back(it->second.value);
        }
    }
};

void fmaPeak(benchmark::State& state, fmapeak::Width w)
{
    double flops = 0.0;
    const double t0 = fmapeak::cpuSeconds();
    for (auto _ : state)
        flops += fmapeak::run(w, 20000);
    const double seconds = fmapeak::cpuSeconds() - t0;
    const double gflops = flops / seconds * 1e-9;
    if (seconds > 0.01) // the framework's first trial calls are too short to time well
        peaks[w] = std::max(peaks[w], gflops);
    state.counters["GFLOPS"] = gflops;
}

std::vector<double> testSignal(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = 0.4 * std::sin(0.031 * i) + 0.2 * std::sin(0.17 * i);
    return x;
}

void runModel(benchmark::State& state, const json& model, const std::string& kernelSet, int block,
              bool fastTanh, double macsPerSample)
{
    nam::cpu::use_kernel_set(kernelSet);
    fastTanh ? nam::activations::Activation::enable_fast_tanh()
             : nam::activations::Activation::disable_fast_tanh();
    auto m = nam::get_dsp(model, {false});
    m->Reset(48000.0, block);
    m->prewarm();
    const auto signal = testSignal(block);
    std::vector<double> buffer(signal);
    double* p = buffer.data();
    const double t0 = fmapeak::cpuSeconds();
    for (auto _ : state)
    {
        std::copy(signal.begin(), signal.end(), buffer.begin());
        m->process(&p, &p, block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    const double seconds = fmapeak::cpuSeconds() - t0;
    const double samples = static_cast<double>(state.iterations()) * block;
    if (macsPerSample > 0 && seconds > 0)
    {
        const double gflops = 2 * macsPerSample * samples / seconds * 1e-9;
        state.counters["GFLOPS"] = gflops;
        state.counters["peak_pct"] = 100 * gflops / peakGflops(widest());
    }
    // CPU seconds per sample, printed with an SI prefix (e.g. "36.3ns").
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(nam::cpu::kernel_set() + (nam::wavenet::uses_fast_path(*m) ? ", fused path" : ""));
}

void buildAndPrewarm(benchmark::State& state, bool fromText)
{
    nam::cpu::use_kernel_set(nam::cpu::available_kernel_sets().back());
    const json model = namtest::profileShapeModel(1);
    const std::string text = model.dump();
    for (auto _ : state)
    {
        auto m = nam::get_dsp(fromText ? json::parse(text) : model, {false});
        m->Reset(48000.0, 512);
        m->prewarm();
        benchmark::DoNotOptimize(m.get());
    }
}

void printSummary()
{
    if (modelFigures.empty())
        return;
    const double zmm = peakGflops(fmapeak::Width::Zmm), ymm = peakGflops(fmapeak::Width::Ymm);
    std::printf("\nFMA peak (best in this run): zmm %.1f GFLOP/s, ymm %.1f GFLOP/s\n", zmm, ymm);
    // The best run shows what the code does when the machine's other work leaves it alone.
    std::printf("%-38s %10s %8s %7s %7s %10s %8s %7s\n", "profile shape", "ns/sample", "GFLOP/s", "% zmm",
                "% ymm", "best ns", "GFLOP/s", "% zmm");
    for (auto& [name, runs] : modelFigures)
    {
        std::sort(runs.begin(), runs.end());
        const double g = runs[runs.size() / 2], best = runs.back();
        const auto share = [](double x, double peak) { return peak > 0 ? 100 * x / peak : 0.0; };
        std::printf("%-38s %10.2f %8.1f %7.1f %7.1f %10.2f %8.1f %7.1f\n", name.c_str(), 2 * kProfileMacs / g,
                    g, share(g, zmm), share(g, ymm), 2 * kProfileMacs / best, best, share(best, zmm));
    }
    std::printf("(median of the runs, then the best run; shares of the best FMA peak of this run)\n");
}
} // namespace

int main(int argc, char** argv)
{
    const json profile = namtest::profileShapeModel(1);
    const json standard = namtest::standardWavenetModel(2);
    for (auto w : {fmapeak::Width::Zmm, fmapeak::Width::Ymm})
        if (fmapeak::supported(w))
            benchmark::RegisterBenchmark(w == fmapeak::Width::Zmm ? "FmaPeak/zmm" : "FmaPeak/ymm", fmaPeak,
                                         w);
    for (const auto& set : nam::cpu::available_kernel_sets())
        for (int block : {64, 512})
        {
            const std::string suffix = "/" + set + "/block:" + std::to_string(block);
            benchmark::RegisterBenchmark(("ProfileShapeWaveNet" + suffix).c_str(), runModel, profile, set,
                                         block, true, kProfileMacs);
            benchmark::RegisterBenchmark(("StandardWaveNet_fastTanh" + suffix).c_str(), runModel, standard,
                                         set, block, true, 0.0);
            benchmark::RegisterBenchmark(("StandardWaveNet_exactTanh" + suffix).c_str(), runModel, standard,
                                         set, block, false, 0.0);
        }
    benchmark::RegisterBenchmark("ProfileBuildAndPrewarm/parsedJson", buildAndPrewarm, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ProfileBuildAndPrewarm/fromText", buildAndPrewarm, true)
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Console output as usual (--benchmark_out still writes a file in any format).
    SummaryReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Color
                                                    : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary();
    return 0;
}
