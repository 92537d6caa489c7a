#pragma once

// Natural log and exp over whole blocks. The C library's log and exp are calls the compiler cannot
// vectorise; these are written as plain loops that it can, a few times cheaper per sample. They
// give the same bits on every CPU.

#include <cstddef>

namespace dsp::noise_gate::vector_math
{
// out[n] = ln(in[n]) for positive normal inputs, within a few units in the last place.
// (Zero, negative, subnormal, infinite and NaN inputs give finite nonsense: the gate never asks.)
void Log(const double* in, double* out, std::size_t count);

// out[n] = e^in[n], within a few units in the last place, for inputs up to 700 (larger ones give
// e^700). Below -708, where e^x leaves the normal numbers, and for NaN the result is 0.
void Exp(const double* in, double* out, std::size_t count);
// An averaged power, eight samples at a time: for each block of eight inputs x, the eight powers
// p[i] = sum over j of columns[j][i] * x[j]^2, then + columns[8][i] * power (the power before the
// block), summed in that order. Runs whole blocks until one has a power outside (low, high) or is
// not a number. Returns the number of blocks before that one, with `power` the last of their
// powers (out may hold more, which then do not count).
std::size_t PowerBlocks(const double (&columns)[9][8], double& power, const double* in, double* out,
                        std::size_t blocks, double low, double high);
} // namespace dsp::noise_gate::vector_math
