#include "RollingRmsDetector.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Squares stay far inside float range: a sample beyond +120 dBFS counts as +120 dBFS, and one
// that is not a number counts as silence.
constexpr float largestMagnitude = 1.0e6f;

float meteredMagnitude(float x) noexcept
{
    return std::isfinite(x) ? std::min(std::fabs(x), largestMagnitude) : 0.0f;
}
} // namespace

void RollingRmsDetector::prepare(std::size_t windowLength)
{
    squares.assign(std::max<std::size_t>(windowLength, 1), 0.0f);
    writeIndex = 0;
    runningSum = 0.0;
}

void RollingRmsDetector::push(float x) noexcept
{
    const float m = meteredMagnitude(x);
    const float s = m * m;
    runningSum += static_cast<double>(s) - static_cast<double>(squares[writeIndex]);
    squares[writeIndex] = s;
    if (++writeIndex == squares.size())
    {
        writeIndex = 0;
        runningSum = std::accumulate(squares.begin(), squares.end(), 0.0);
    }
}

float RollingRmsDetector::level() const noexcept
{
    const double mean = runningSum / static_cast<double>(squares.size());
    const auto rms = static_cast<float>(std::sqrt(std::max(mean, 0.0)));
    if (rms <= 1.0e-12f)
        return -60.0f;
    return std::max(20.0f * std::log10(rms) + 3.0103f, -60.0f);
}

template <typename Sample>
float RollingRmsDetector::measureBlock(const Sample* samples, int numSamples) noexcept
{
    if (squares.empty())
        return -60.0f;
    for (int i = 0; i < numSamples; ++i)
        push(static_cast<float>(samples[i]));
    return level();
}

float RollingRmsDetector::measure(const float* samples, int numSamples) noexcept
{
    return measureBlock(samples, numSamples);
}

float RollingRmsDetector::measure(const double* samples, int numSamples) noexcept
{
    return measureBlock(samples, numSamples);
}
