#pragma once

#include <cmath>
#include <vector>

// Second-order high-pass (RBJ cookbook), direct form I in double precision. Changing the
// coefficients keeps the state, so a moving corner does not click.
struct RBJHighPass
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    // Corners below 1 Hz (zero included) are raised to 1 Hz and corners above 0.45 fs lowered to
    // it. A rate that is not a finite positive number, or a corner that is not finite, keeps the
    // present design.
    void setParams(double sampleRate, double frequency, double q) noexcept;
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }
    bool sameStateAs(const RBJHighPass& other) const noexcept
    {
        return x1 == other.x1 && x2 == other.x2 && y1 == other.y1 && y2 == other.y2;
    }
    void process(std::vector<double>& buffer, int numSamples) noexcept;
    void process(double* data, int numSamples) noexcept;
    // Two channels in one pass: their recursions do not wait on each other, so the two run side
    // by side; each gives exactly what process() would.
    static void processPair(RBJHighPass& left, double* leftData, RBJHighPass& right, double* rightData,
                            int numSamples) noexcept;

    // Starts again from silence when its state lies beyond `level`, which only broken input
    // reaches (a spike or DC far over full scale, bounded on the way in), and the coming block's
    // input lies within it: a section at 1 Hz would otherwise ring on for seconds.
    void restartAfterBrokenInput(double level, const double* next, int numSamples) noexcept
    {
        if (std::abs(x1) <= level && std::abs(x2) <= level && std::abs(y1) <= level && std::abs(y2) <= level)
            return;
        for (int i = 0; i < numSamples; ++i)
            if (std::abs(next[i]) > level)
                return;
        reset();
    }

    // Starts again from silence if the state is no longer finite (see RBJBiquad).
    bool recoverIfBroken() noexcept
    {
        if (std::isfinite(x1) && std::isfinite(x2) && std::isfinite(y1) && std::isfinite(y2))
            return false;
        reset();
        return true;
    }
};
