#pragma once

// Natural log and exp over whole blocks. The C library's log and exp are calls the compiler cannot
// vectorise; these are written as plain loops that it can, a few times cheaper per sample. They
// give the same bits on every CPU.

#include <cmath>
#include <cstddef>

namespace dsp::noise_gate::vector_math
{
// out[n] = ln(in[n]) for positive normal inputs, within a few units in the last place.
// (Zero, negative, subnormal, infinite and NaN inputs give finite nonsense: the gate never asks.)
void Log(const double* in, double* out, std::size_t count);

// out[n] = e^in[n], within a few units in the last place, for inputs up to 700 (larger ones give
// e^700). Below -708, where e^x leaves the normal numbers, and for NaN the result is 0.
void Exp(const double* in, double* out, std::size_t count);
// Which values of a linear recursion (below) are what the gate's law gives: the ones it takes.
// Each is called with the value before, the value and the input of one sample. (The tests are
// and-ed without short cuts, so that a loop of them runs on whole vectors.)
struct Bounds // an averaged power strictly inside (low, high) (a NaN is not)
{
    double low, high;
    bool operator()(double, double v, double) const { return (v > low) & (v < high); }
};
struct HalfWay // a half-way step that no step limit stops, short of its target and of 0
{
    double closeLimit, openLimit, largest, arrived;
    bool operator()(double previous, double r, double target) const
    {
        const double lower = previous - closeLimit > largest ? previous - closeLimit : largest;
        return (lower < r) & (r < previous + openLimit) & !(std::abs(target - r) <= arrived) & (r != 0.0);
    }
};

// A linear recursion eight samples at a time: for each block of eight inputs u, the eight values
// v[i] = sum over j of columns[j][i] * u[j], then + columns[8][i] * state (the value before the
// block), summed in that order; the block's last value is the next block's state. Runs `blocks`
// whole blocks from in to out, then returns how many of them come before the first with a value
// that `takes` refuses, with state the last value of those (out may hold more, which then do not
// count).
std::size_t BlockRecursion(const double (&columns)[9][8], double& state, const double* in, double* out,
                           std::size_t blocks, const Bounds& takes);
std::size_t BlockRecursion(const double (&columns)[9][8], double& state, const double* in, double* out,
                           std::size_t blocks, const HalfWay& takes);
} // namespace dsp::noise_gate::vector_math
