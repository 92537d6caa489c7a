/*
 * Sizes the buffers shared by a forward and backward pass and sends both to the build of the
 * passes that suits the CPU. The constructor does all the allocation from the shape and segment
 * length. Forward then fills the activations and head sums and keeps the pointer x; backward reads
 * all of them. So forward must run first on the same scratch, with the same weights, and x must
 * stay alive until backward returns.
 */
#include "WaveNetPass.h"

#include <algorithm>
#include <stdexcept>

namespace capture
{
// Declarations only: the bodies in WaveNetPassImpl.h are compiled under each of these namespaces,
// and the explicit instantiations there give the linker its symbols.
#define CAPTURE_DECLARE_PASSES(ns)                                                                           \
    namespace ns                                                                                             \
    {                                                                                                        \
    template <typename T> void forwardImpl(PassScratch<T>&, const T*, const T*);                             \
    template <typename T> void backwardImpl(PassScratch<T>&, const T*, const T*, T*);                        \
    }
CAPTURE_DECLARE_PASSES(passes_generic)
CAPTURE_DECLARE_PASSES(passes_avx2)
CAPTURE_DECLARE_PASSES(passes_avx512)
#undef CAPTURE_DECLARE_PASSES

namespace
{
enum class Isa
{
    generic,
    avx2,
    avx512
};

Isa detect()
{
#if defined(CAPTURE_HAVE_X86_PASSES)
    __builtin_cpu_init();
    const bool fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (fma && __builtin_cpu_supports("avx512f"))
        return Isa::avx512;
    if (fma)
        return Isa::avx2;
#endif
    return Isa::generic;
}

Isa chosen()
{
    // Detected on first use and then fixed, so a backward pass runs in the same build as its
    // forward pass. Initialising a function's static is thread-safe in C++.
    static const Isa isa = detect();
    return isa;
}
} // namespace

template <typename T>
PassScratch<T>::PassScratch(const WaveNetShape& s, int n) : shape(s), layout(s), inputLength(n)
{
    const int C = shape.channels;
    if (n < shape.receptiveField())
        throw std::invalid_argument("segment shorter than the receptive field");
    // No layer pads its input, so each one shortens the signal: kernel 6 at dilation 239 drops 239
    // * 5 = 1195 samples.
    lengths.push_back(n);
    for (int i = 0; i < shape.layers(); ++i)
        lengths.push_back(lengths.back() - shape.dilations[i] * (shape.kernels[i] - 1));
    for (int i = 0; i < shape.layers(); ++i)
    {
        h.emplace_back(static_cast<std::size_t>(C) * lengths[i]);
        a.emplace_back(static_cast<std::size_t>(C) * lengths[i + 1]);
    }
    const int last = lengths.back();
    sum.resize(static_cast<std::size_t>(C) * last);
    gradSum.resize(sum.size());
    y.resize(static_cast<std::size_t>(last - shape.headKernel + 1));
    // Backward swaps these two after each layer, so both need room for the longest signal, the
    // first layer's input.
    gradResidual.resize(static_cast<std::size_t>(C) * n);
    gradResidualNext.resize(gradResidual.size());
    int widest = 0, longestKernel = 1;
    for (int i = 0; i < shape.layers(); ++i)
    {
        widest = std::max(widest, shape.dilations[i] * (shape.kernels[i] - 1));
        longestKernel = std::max(longestKernel, shape.kernels[i]);
    }
    // Rounds up to a multiple of 16: a reach of 1195 gives (1195 + 15) / 16 * 16 = 1200. The
    // transposed convolution reads that far outside a row on both sides.
    gradZPad = (widest + 15) / 16 * 16;
    gradZStride = 2 * gradZPad + lengths[1];
    gradZ.resize(static_cast<std::size_t>(C) * static_cast<std::size_t>(gradZStride));
    // longestKernel starts at 1, so the transposed 1x1 weights fit too.
    flipped.resize(static_cast<std::size_t>(C * C * longestKernel));
}

template <typename T> void forward(PassScratch<T>& s, const T* w, const T* x)
{
    switch (chosen())
    {
#if defined(CAPTURE_HAVE_X86_PASSES)
    case Isa::avx512:
        return passes_avx512::forwardImpl(s, w, x);
    case Isa::avx2:
        return passes_avx2::forwardImpl(s, w, x);
#endif
    default:
        return passes_generic::forwardImpl(s, w, x);
    }
}

template <typename T> void backward(PassScratch<T>& s, const T* w, const T* gy, T* g)
{
    switch (chosen())
    {
#if defined(CAPTURE_HAVE_X86_PASSES)
    case Isa::avx512:
        return passes_avx512::backwardImpl(s, w, gy, g);
    case Isa::avx2:
        return passes_avx2::backwardImpl(s, w, gy, g);
#endif
    default:
        return passes_generic::backwardImpl(s, w, gy, g);
    }
}

const char* passInstructionSet()
{
    switch (chosen())
    {
    case Isa::avx512:
        return "avx512";
    case Isa::avx2:
        return "avx2";
    default:
        return "generic";
    }
}

// The template bodies are in this source file, so a type not instantiated here would fail to link.
template struct PassScratch<float>;
template struct PassScratch<double>;
template void forward<float>(PassScratch<float>&, const float*, const float*);
template void forward<double>(PassScratch<double>&, const double*, const double*);
template void backward<float>(PassScratch<float>&, const float*, const float*, float*);
template void backward<double>(PassScratch<double>&, const double*, const double*, double*);
} // namespace capture
