#include "RollingRmsDetector.h"

#include "FloatLanes.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Squares stay far inside float range: a sample beyond +120 dBFS counts as +120 dBFS, and one
// that is not a number counts as silence.
constexpr float largestMagnitude = 1.0e6f;

using float_lanes::Four;
using Sums = double __attribute__((vector_size(32))); // four doubles

// The window's sum, rebuilt once per window length: in eight partial sums, as two vectors of
// four doubles, so the additions do not wait on one another and each takes four squares.
VECTOR_CLONES double sumOf(const std::vector<float>& squares) noexcept
{
    Sums lower = {}, upper = {};
    const float* p = squares.data();
    const std::size_t n = squares.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        Four a, b;
        std::memcpy(&a, p + i, sizeof a);
        std::memcpy(&b, p + i + 4, sizeof b);
        lower += __builtin_convertvector(a, Sums);
        upper += __builtin_convertvector(b, Sums);
    }
    double sum =
        ((lower[0] + lower[1]) + (lower[2] + lower[3])) + ((upper[0] + upper[1]) + (upper[2] + upper[3]));
    for (; i < n; ++i)
        sum += p[i];
    return sum;
}

// Four samples' squares, bounded: x - x is 0 only for finite x.
Four meteredSquares(Four x) noexcept
{
    using float_lanes::select;
    const Four m = float_lanes::magnitude(x);
    const Four largest = Four{} + largestMagnitude;
    const Four clamped = select(m < largest, m, largest);
    const Four finite = select(x - x == Four{}, clamped, Four{});
    return finite * finite;
}

// One sample's square, with the same lane arithmetic.
float meteredSquare(float x) noexcept
{
    return meteredSquares(Four{x})[0];
}
} // namespace

void RollingRmsDetector::prepare(std::size_t windowLength)
{
    squares.assign(std::max<std::size_t>(windowLength, 1), 0.0f);
    writeIndex = 0;
    runningSum = 0.0;
}

float RollingRmsDetector::level() const noexcept
{
    const double mean = runningSum / static_cast<double>(squares.size());
    const auto rms = static_cast<float>(std::sqrt(std::max(mean, 0.0)));
    if (rms <= 1.0e-12f)
        return -60.0f;
    return std::max(20.0f * std::log10(rms) + 3.0103f, -60.0f);
}

namespace
{
// Inlined into each of the builds below, so that each gets its own vector width. The clones are
// local to this file: a member function declared plainly in the header and cloned here would
// give the linker two different definitions of one name.
template <typename Sample>
__attribute__((always_inline)) inline void pushBlock(RollingRmsDetector& d, const Sample* samples,
                                                     int numSamples) noexcept
{
    auto& squares = d.squares;
    // Runs up to the end of the window at a time: each adds what enters and takes away what
    // leaves in one pass, with no per-sample branch.
    int done = 0;
    while (done < numSamples)
    {
        const auto room = squares.size() - d.writeIndex;
        const int run =
            static_cast<int>(std::min<std::size_t>(room, static_cast<std::size_t>(numSamples - done)));
        float* slot = squares.data() + d.writeIndex;
        // Four partial sums, so the additions do not wait on one another: sample i goes to sum
        // i % 4. Four samples at a time in vector lanes, each lane with the scalar arithmetic.
        const Sample* in = samples + done;
        Sums sums = {};
        int i = 0;
        for (; i + 4 <= run; i += 4)
        {
            const Four s = meteredSquares(float_lanes::fourFrom(in + i));
            Four old;
            std::memcpy(&old, slot + i, sizeof old);
            sums += __builtin_convertvector(s, Sums) - __builtin_convertvector(old, Sums);
            std::memcpy(slot + i, &s, sizeof s);
        }
        double change[4] = {sums[0], sums[1], sums[2], sums[3]};
        for (; i < run; ++i)
        {
            const float s = meteredSquare(static_cast<float>(in[i]));
            change[i & 3] += static_cast<double>(s) - static_cast<double>(slot[i]);
            slot[i] = s;
        }
        d.runningSum += (change[0] + change[1]) + (change[2] + change[3]);
        done += run;
        d.writeIndex += static_cast<std::size_t>(run);
        if (d.writeIndex == squares.size())
        {
            d.writeIndex = 0;
            d.runningSum = sumOf(squares);
        }
    }
}

VECTOR_CLONES void pushFloats(RollingRmsDetector& d, const float* samples, int numSamples) noexcept
{
    pushBlock(d, samples, numSamples);
}

VECTOR_CLONES void pushDoubles(RollingRmsDetector& d, const double* samples, int numSamples) noexcept
{
    pushBlock(d, samples, numSamples);
}
} // namespace

float RollingRmsDetector::measure(const float* samples, int numSamples) noexcept
{
    if (squares.empty())
        return -60.0f;
    pushFloats(*this, samples, numSamples);
    return level();
}

float RollingRmsDetector::measure(const double* samples, int numSamples) noexcept
{
    if (squares.empty())
        return -60.0f;
    pushDoubles(*this, samples, numSamples);
    return level();
}

void RollingRmsDetector::copyFrom(const RollingRmsDetector& other) noexcept
{
    if (squares.size() != other.squares.size())
        return;
    std::copy(other.squares.begin(), other.squares.end(), squares.begin());
    writeIndex = other.writeIndex;
    runningSum = other.runningSum;
}
