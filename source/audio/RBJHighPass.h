#pragma once

#include <vector>

// Second-order high-pass (RBJ cookbook), direct form I in double precision. Changing the
// coefficients keeps the state, so a moving corner does not click.
struct RBJHighPass
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    // Corners below 1 Hz are raised to 1 Hz and corners above 0.45 fs lowered to it.
    void setParams(double sampleRate, double frequency, double q) noexcept;
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }
    void process(std::vector<double>& buffer, int numSamples) noexcept;
};
