#pragma once

#include <atomic>
#include <cmath>

// Block peaks and their hand-over to the editor through atomic slots.
namespace levelmeter
{
inline constexpr float floorDb = -60.0f;

// Largest |x| of the block in dB (no upper clamp: overs read above 0 dB), floored at -60.
template <typename Sample> float blockPeakDb(const Sample* samples, int numSamples) noexcept
{
    // Plain compares (a NaN never wins one) instead of fmax, whose NaN rule keeps the loop from
    // vectorising and costs a library call per sample.
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = std::fabs(static_cast<float>(samples[i]));
        peak = m > peak ? m : peak;
    }
    if (peak <= 1.0e-12f)
        return floorDb;
    return std::fmax(20.0f * std::log10(peak), floorDb);
}

// Raises the slot to p unless it already holds more. The editor takes the slot with
// exchange(-60), so a peak between two takes is never lost.
inline void raisePeak(std::atomic<float>& slot, float p) noexcept
{
    float seen = slot.load();
    while (p > seen && !slot.compare_exchange_weak(seen, p))
    {
    }
}
} // namespace levelmeter
