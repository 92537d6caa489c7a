#pragma once

#include <cstddef>
#include <vector>

// RMS over a sliding window with a running sum, so each sample costs O(1). The sum is rebuilt
// from the window once per window length, so rounding drift or one enormous sample can never
// outlive the window.
struct RollingRmsDetector
{
    std::vector<float> squares;
    std::size_t writeIndex = 0;
    double runningSum = 0.0;

    void prepare(std::size_t windowLength);

    // Pushes the block and returns the window's level in dB (+3.0103 so a full-scale sine reads
    // 0 dB), floored at -60. Returns -60 and changes nothing before prepare.
    float measure(const float* samples, int numSamples) noexcept;
    float measure(const double* samples, int numSamples) noexcept;

    // Takes other's window and sum. Never allocates: both were prepared with the same length.
    void copyFrom(const RollingRmsDetector& other) noexcept;

  private:
    float level() const noexcept;
};
