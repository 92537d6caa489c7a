#pragma once

// Loops that are bound by arithmetic throughput rather than by a recursion run twice as wide on
// AVX2. Such a function is built for AVX2 and for the baseline, and the loader picks one when the
// library loads. Contraction stays off, so both give the same bits. Not under ThreadSanitizer,
// whose instrumented resolver would run before its runtime; not with clang, whose clones differ.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define AVX2_CLONES
#endif
