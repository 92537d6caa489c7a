/*
 * Measures how far a prediction is from its target. segmentLoss makes two passes, since the
 * gradient needs the total energies before its first value; esr gives a single ratio without floor
 * or gradient.
 */
#include "Loss.h"

#include <vector>

namespace capture
{
template <typename T> double segmentLoss(const T* p, const T* y, int n, T* grad, const LossSettings& settings)
{
    const double k = settings.preEmphasis;
    // The floor is per sample, so it grows with the segment: 1000 samples add 0.1 at the default.
    const double floorEnergy = settings.energyFloor * n;
    double err = 0.0, energy = 0.0, errPre = 0.0, energyPre = 0.0;
    for (int t = 0; t < n; ++t)
    {
        const double e = static_cast<double>(p[t]) - y[t];
        // Before the segment, error and target count as zero.
        const double ePrev = t > 0 ? static_cast<double>(p[t - 1]) - y[t - 1] : 0.0;
        const double yPrev = t > 0 ? static_cast<double>(y[t - 1]) : 0.0;
        const double ep = e - k * ePrev, yp = y[t] - k * yPrev;
        err += e * e;
        energy += static_cast<double>(y[t]) * y[t];
        errPre += ep * ep;
        energyPre += yp * yp;
    }
    energy += floorEnergy;
    energyPre += floorEnergy;
    // d/dp[t] of 0.5 (err / energy + errPre / energyPre); the pre-emphasised error at t and t + 1
    // both depend on p[t].
    const double a = 1.0 / energy, b = 1.0 / energyPre;
    for (int t = 0; t < n; ++t)
    {
        const double e = static_cast<double>(p[t]) - y[t];
        const double ePrev = t > 0 ? static_cast<double>(p[t - 1]) - y[t - 1] : 0.0;
        const double ep = e - k * ePrev;
        double g = a * e + b * ep;
        if (t + 1 < n)
        {
            const double epNext = (static_cast<double>(p[t + 1]) - y[t + 1]) - k * e;
            // The next pre-emphasised error contains -k times this one, hence the minus; the last
            // sample has no such term.
            g -= b * k * epNext;
        }
        grad[t] = static_cast<T>(g);
    }
    return 0.5 * (err / energy + errPre / energyPre);
}

double esr(const float* p, const float* y, std::size_t n)
{
    double err = 0.0, energy = 0.0;
    for (std::size_t t = 0; t < n; ++t)
    {
        const double e = static_cast<double>(p[t]) - y[t];
        err += e * e;
        energy += static_cast<double>(y[t]) * y[t];
    }
    // With a silent target, any error counts as 1 and a perfect match as 0.
    return energy > 0.0 ? err / energy : (err > 0.0 ? 1.0 : 0.0);
}

// The template's body is in this file, so other element types need their own line here.
template double segmentLoss<float>(const float*, const float*, int, float*, const LossSettings&);
template double segmentLoss<double>(const double*, const double*, int, double*, const LossSettings&);
} // namespace capture
