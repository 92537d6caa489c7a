#include "RollingRmsDetector.h"

#include <algorithm>
#include <cmath>

void RollingRmsDetector::prepare(std::size_t windowLength)
{
    squares.assign(windowLength, 0.0f);
    writeIndex = 0;
    runningSum = 0.0;
}

void RollingRmsDetector::push(float x) noexcept
{
    const float s = x * x;
    const float d = s - squares[writeIndex];
    squares[writeIndex] = s;
    writeIndex = (writeIndex + 1) % squares.size();
    runningSum += d;
}

float RollingRmsDetector::level() const noexcept
{
    // The sum is never rebuilt from the window: drift that turns it negative reads as silence.
    const double mean = runningSum / static_cast<double>(squares.size());
    const auto rms = static_cast<float>(std::sqrt(std::max(mean, 0.0)));
    if (rms <= 1.0e-12f)
        return -60.0f;
    return std::max(20.0f * std::log10(rms) + 3.0103f, -60.0f);
}

float RollingRmsDetector::measure(const float* samples, int numSamples) noexcept
{
    if (squares.empty())
        return -60.0f;
    for (int i = 0; i < numSamples; ++i)
        push(samples[i]);
    return level();
}

float RollingRmsDetector::measure(const double* samples, int numSamples) noexcept
{
    if (squares.empty())
        return -60.0f;
    for (int i = 0; i < numSamples; ++i)
        push(static_cast<float>(samples[i]));
    return level();
}
