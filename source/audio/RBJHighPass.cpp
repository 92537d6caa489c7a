/*
 * Designs a second-order high-pass and runs it in place over one channel or two. setParams writes
 * only the coefficients, so the delayed samples carry on through a new design. Both processing
 * routes load the filter into a local Running, step it through the block and store its state back
 * at the end, which lets the next block continue seamlessly.
 */
#include "RBJHighPass.h"

#include <algorithm>
#include <cmath>

void RBJHighPass::setParams(double sampleRate, double frequency, double q) noexcept
{
    // Written as !(x > 0) because a NaN fails every compare and so is turned away too.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || !std::isfinite(frequency) || !(q > 0.0))
        return;

    // At 48000 Hz the ceiling is 21600 Hz, so a 30000 Hz corner becomes 21600.
    const double fe = frequency < 1.0 ? 1.0 : std::min(frequency, 0.45 * sampleRate);
    const double w0 = 6.283185307179586 * fe / sampleRate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    b0 = ((1.0 + c) / 2.0) / a0;
    b2 = b0;
    // Equals -2 * b0, so the numerator sums to zero and DC is cancelled.
    b1 = -(1.0 + c) / a0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
}

namespace
{
// The state in locals: the compiler cannot keep members in registers while it stores through a
// double pointer that might point at them.
struct Running
{
    const RBJHighPass& f;
    double x1, x2, y1, y2;

    explicit Running(const RBJHighPass& filter) : f(filter), x1(f.x1), x2(f.x2), y1(f.y1), y2(f.y2) {}

    double step(double x) noexcept
    {
        const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        // The older slot is filled first; the other way round, both would hold the newest sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void storeInto(RBJHighPass& filter) const noexcept
    {
        filter.x1 = x1;
        filter.x2 = x2;
        filter.y1 = y1;
        filter.y2 = y2;
    }
};
} // namespace

void RBJHighPass::process(std::vector<double>& buffer, int numSamples) noexcept
{
    // Never runs past the end of the buffer, even if numSamples asks for more.
    process(buffer.data(), std::min(numSamples, static_cast<int>(buffer.size())));
}

void RBJHighPass::process(double* data, int numSamples) noexcept
{
    Running r(*this);
    for (int i = 0; i < numSamples; ++i)
        data[i] = r.step(data[i]);
    r.storeInto(*this);
}

void RBJHighPass::processPair(RBJHighPass& left, double* leftData, RBJHighPass& right, double* rightData,
                              int numSamples) noexcept
{
    Running l(left), r(right);
    for (int i = 0; i < numSamples; ++i)
    {
        leftData[i] = l.step(leftData[i]);
        rightData[i] = r.step(rightData[i]);
    }
    l.storeInto(left);
    r.storeInto(right);
}
