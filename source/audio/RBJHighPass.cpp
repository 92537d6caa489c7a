#include "RBJHighPass.h"

#include <algorithm>
#include <cmath>

void RBJHighPass::setParams(double sampleRate, double frequency, double q) noexcept
{
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !std::isfinite(frequency) || !(q > 0.0))
        return;

    const double fe = frequency < 1.0 ? 1.0 : std::min(frequency, 0.45 * sampleRate);
    const double w0 = 6.283185307179586 * fe / sampleRate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    b0 = ((1.0 + c) / 2.0) / a0;
    b2 = b0;
    b1 = -(1.0 + c) / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

void RBJHighPass::process(std::vector<double>& buffer, int numSamples) noexcept
{
    const int n = std::min(numSamples, static_cast<int>(buffer.size()));
    for (int i = 0; i < n; ++i)
    {
        const double x = buffer[static_cast<size_t>(i)];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        buffer[static_cast<size_t>(i)] = y;
    }
}
