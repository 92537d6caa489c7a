#pragma once

// Multiply-adds per sample of the built-in profile shape: 23 layers of 3x3 convolutions (21 of
// kernel 6, two of 15: 9 * 156), 3x1 input mixes and 3x3 1x1s (23 * 12), the 1x3 rechannel and
// the 3x16 head. The benchmarks turn times into shares of the core's FMA peak with it.
constexpr double kProfileMacs = 9 * 156 + 23 * 12 + 3 + 48;
static_assert(kProfileMacs == 1731);
