#pragma once

#include <atomic>
#include <cmath>

#include "FloatLanes.h"

// Block peaks and their hand-over to the editor through atomic slots.
namespace levelmeter
{
inline constexpr float floorDb = -60.0f;

// Largest |x| of the block in dB (no upper clamp: overs read above 0 dB), floored at -60.
template <typename Sample> float blockPeakDb(const Sample* samples, int numSamples) noexcept
{
    // Sixteen running maxima in four registers, with plain compares and selects: a NaN never
    // wins a compare, and the four chains of compare and select run side by side. (A float
    // maximum written as a loop does not vectorise: its NaN and signed-zero rules forbid
    // reordering; magnitudes have neither problem, so any order gives the same peak.)
    using namespace float_lanes;
    Four peaks[4] = {};
    int i = 0;
    for (; i + 16 <= numSamples; i += 16)
        for (int k = 0; k < 4; ++k)
        {
            const Four m = magnitude(fourFrom(samples + i + 4 * k));
            peaks[k] = select(m > peaks[k], m, peaks[k]);
        }
    for (; i + 4 <= numSamples; i += 4)
    {
        const Four m = magnitude(fourFrom(samples + i));
        peaks[0] = select(m > peaks[0], m, peaks[0]);
    }
    float peak = 0.0f;
    for (const Four& p : peaks)
        for (int lane = 0; lane < 4; ++lane)
            peak = p[lane] > peak ? p[lane] : peak;
    for (; i < numSamples; ++i)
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
