#pragma once

// Single-core multiply-add peak of this CPU, measured with independent FMA chains in inline
// assembly, so the model benchmarks can state their speed as a share of what the core can do.

namespace fmapeak
{
enum class Width
{
    Ymm, // 256-bit vfmadd231ps
    Zmm  // 512-bit vfmadd231ps (AVX-512F)
};

bool supported(Width w);
// Runs `rounds` rounds of 24 multiply-adds (fewer chains for ymm without AVX-512VL, which has
// only 16 ymm registers) and returns the floating-point operations done: 2 per lane per FMA.
double run(Width w, long rounds);
// GFLOP/s of one short measurement in thread CPU time (best of a few tries).
double quickGflops(Width w);
// Thread CPU time in seconds.
double cpuSeconds();
} // namespace fmapeak
