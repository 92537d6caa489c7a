#pragma once

#include <complex>
#include <vector>

namespace capture
{
// In-place radix-2 FFT (the size a power of two), forward; the inverse is conj(fft(conj(x))) / n.
void fft(std::vector<std::complex<double>>& a);
} // namespace capture
