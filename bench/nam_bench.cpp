// Model runtime speed: ns per sample of the profile-shape WaveNet and the standard 0.5 WaveNet
// (13802 weights) at blocks of 64 and 512, single thread, on every kernel set this CPU runs
// (the automatically chosen one is the last), plus the time to build and prewarm one profile model.
//
// Targets: profile shape <= 60 ns/sample, standard 0.5 <= 500 ns/sample (fast tanh on, as in the
// plug-in), build + prewarm <= 2 ms. Times are CPU time of the benchmark thread.

#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

#include "nam/nam.h"
#include "random_models.h"

namespace
{
using namtest::json;

std::vector<double> testSignal(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = 0.4 * std::sin(0.031 * i) + 0.2 * std::sin(0.17 * i);
    return x;
}

void runModel(benchmark::State& state, const json& model, const std::string& kernelSet, int block,
              bool fastTanh)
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
    for (auto _ : state)
    {
        std::copy(signal.begin(), signal.end(), buffer.begin());
        m->process(&p, &p, block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * block;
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
} // namespace

int main(int argc, char** argv)
{
    const json profile = namtest::profileShapeModel(1);
    const json standard = namtest::standardWavenetModel(2);
    for (const auto& set : nam::cpu::available_kernel_sets())
        for (int block : {64, 512})
        {
            const std::string suffix = "/" + set + "/block:" + std::to_string(block);
            benchmark::RegisterBenchmark(("ProfileShapeWaveNet" + suffix).c_str(), runModel, profile, set,
                                         block, true);
            benchmark::RegisterBenchmark(("StandardWaveNet_fastTanh" + suffix).c_str(), runModel, standard,
                                         set, block, true);
            benchmark::RegisterBenchmark(("StandardWaveNet_exactTanh" + suffix).c_str(), runModel, standard,
                                         set, block, false);
        }
    benchmark::RegisterBenchmark("ProfileBuildAndPrewarm/parsedJson", buildAndPrewarm, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ProfileBuildAndPrewarm/fromText", buildAndPrewarm, true)
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
