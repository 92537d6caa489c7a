#pragma once

// Loops that are bound by arithmetic throughput rather than by a recursion run wider on newer
// cores. Such a function is built for AVX-512 (x86-64-v4: eight-lane float vectors still run in
// 256-bit registers, but there are 32 of them and the compares write masks), for AVX2 and for the
// baseline, and the loader picks one when the library loads. Contraction stays off, so every
// build gives the same bits. Not under ThreadSanitizer, whose instrumented resolver would run
// before its runtime; not with clang, whose clones differ.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
// Code for one of those targets alone may be built too (and chosen with __builtin_cpu_supports).
#define VECTOR_TARGETS 1
#else
#define VECTOR_CLONES
#endif
