// The forward and backward passes, written once and compiled once per instruction set (the
// including file names the namespace). The sums run along time over contiguous rows so the
// compiler vectorises them; the files that include this allow it to reorder those sums.
#include <algorithm>
#include <cstddef>

#include "WaveNetPass.h"

namespace capture::CAPTURE_PASS_NAMESPACE
{
namespace
{
// Rows are processed in chunks of this many samples, so a chunk of the row being summed into
// stays in the first-level cache while all the taps add into it.
constexpr int chunk = 512;

template <typename T> inline void axpy(T* __restrict out, const T* __restrict in, T w, int n)
{
    for (int t = 0; t < n; ++t)
        out[t] += w * in[t];
}

template <typename T> inline T dot(const T* __restrict p, const T* __restrict q, int n)
{
    T s = 0;
    for (int t = 0; t < n; ++t)
        s += p[t] * q[t];
    return s;
}

template <typename T> inline T total(const T* __restrict p, int n)
{
    T s = 0;
    for (int t = 0; t < n; ++t)
        s += p[t];
    return s;
}
} // namespace

template <typename T> void forwardImpl(PassScratch<T>& s, const T* w, const T* x)
{
    const auto& shape = s.shape;
    const auto& L = s.layout;
    const int C = shape.channels, layers = shape.layers(), N = s.inputLength;
    const int last = s.lengths[layers];
    const T slope = static_cast<T>(shape.slope);
    s.x = x;

    for (int c = 0; c < C; ++c)
    {
        T* row = s.h[0].data() + static_cast<std::size_t>(c) * N;
        const T g = w[L.rechannel + c];
        for (int t = 0; t < N; ++t)
            row[t] = g * x[t];
    }
    std::fill(s.sum.begin(), s.sum.end(), T(0));

    for (int i = 0; i < layers; ++i)
    {
        const int K = shape.kernels[i], d = shape.dilations[i];
        const int nin = s.lengths[i], nout = s.lengths[i + 1];
        const T* hin = s.h[i].data();
        T* act = s.a[i].data();
        const T* wc = w + L.conv[i];
        const T* xin = x + (N - nout);
        for (int t0 = 0; t0 < nout; t0 += chunk)
        {
            const int n = std::min(chunk, nout - t0);
            for (int o = 0; o < C; ++o)
            {
                T* z = act + static_cast<std::size_t>(o) * nout + t0;
                const T bias = w[L.convBias[i] + o], mix = w[L.mixin[i] + o];
                for (int t = 0; t < n; ++t)
                    z[t] = bias + mix * xin[t0 + t];
                for (int c = 0; c < C; ++c)
                    for (int j = 0; j < K; ++j)
                        axpy(z, hin + static_cast<std::size_t>(c) * nin + t0 + d * j,
                             wc[(static_cast<std::size_t>(o) * C + c) * K + j], n);
                for (int t = 0; t < n; ++t)
                    z[t] = z[t] > T(0) ? z[t] : slope * z[t];
            }
        }
        for (int o = 0; o < C; ++o)
        {
            const T* src = act + static_cast<std::size_t>(o) * nout + (nout - last);
            T* dst = s.sum.data() + static_cast<std::size_t>(o) * last;
            for (int t = 0; t < last; ++t)
                dst[t] += src[t];
        }
        if (i + 1 < layers) // the last layer's residual output is unused
        {
            const int shift = d * (K - 1);
            T* hout = s.h[i + 1].data();
            const T* w1 = w + L.mix1x1[i];
            for (int c = 0; c < C; ++c)
            {
                T* row = hout + static_cast<std::size_t>(c) * nout;
                const T* res = hin + static_cast<std::size_t>(c) * nin + shift;
                const T b = w[L.bias1x1[i] + c];
                for (int t = 0; t < nout; ++t)
                    row[t] = res[t] + b;
                for (int o = 0; o < C; ++o)
                    axpy(row, act + static_cast<std::size_t>(o) * nout, w1[c * C + o], nout);
            }
        }
    }

    const int HK = shape.headKernel, ny = s.outputLength();
    const T scale = w[L.headScale];
    T* y = s.y.data();
    std::fill(y, y + ny, w[L.headBias]);
    for (int b = 0; b < C; ++b)
        for (int j = 0; j < HK; ++j)
            axpy(y, s.sum.data() + static_cast<std::size_t>(b) * last + j, w[L.head + b * HK + j], ny);
    for (int t = 0; t < ny; ++t)
        y[t] *= scale;
}

template <typename T> void backwardImpl(PassScratch<T>& s, const T* w, const T* gy, T* g)
{
    const auto& shape = s.shape;
    const auto& L = s.layout;
    const int C = shape.channels, layers = shape.layers(), N = s.inputLength;
    const int last = s.lengths[layers], HK = shape.headKernel, ny = s.outputLength();
    const T slope = static_cast<T>(shape.slope);
    const T scale = w[L.headScale];
    const T* x = s.x;

    // Head.
    std::fill(s.gradSum.begin(), s.gradSum.end(), T(0));
    g[L.headBias] += scale * total(gy, ny);
    for (int b = 0; b < C; ++b)
    {
        const T* srow = s.sum.data() + static_cast<std::size_t>(b) * last;
        T* grow = s.gradSum.data() + static_cast<std::size_t>(b) * last;
        for (int j = 0; j < HK; ++j)
        {
            g[L.head + b * HK + j] += scale * dot(gy, srow + j, ny);
            axpy(grow + j, gy, scale * w[L.head + b * HK + j], ny);
        }
    }

    // Layers, last to first. gradResidual holds the gradient with respect to the residual output
    // of the layer being processed (none for the last layer, whose residual output is unused).
    for (int i = layers - 1; i >= 0; --i)
    {
        const int K = shape.kernels[i], d = shape.dilations[i];
        const int nin = s.lengths[i], nout = s.lengths[i + 1], shift = d * (K - 1);
        const T* act = s.a[i].data();
        const T* hin = s.h[i].data();
        const T* gres = s.gradResidual.data();
        T* gz = s.gradZ.data();
        const bool residual = i + 1 < layers;

        for (int o = 0; o < C; ++o)
        {
            T* row = gz + static_cast<std::size_t>(o) * nout;
            const int lead = nout - last;
            std::fill(row, row + lead, T(0));
            std::copy_n(s.gradSum.data() + static_cast<std::size_t>(o) * last, last, row + lead);
        }
        if (residual)
        {
            const T* w1 = w + L.mix1x1[i];
            for (int c = 0; c < C; ++c)
            {
                const T* gr = gres + static_cast<std::size_t>(c) * nout;
                g[L.bias1x1[i] + c] += total(gr, nout);
                for (int o = 0; o < C; ++o)
                {
                    g[L.mix1x1[i] + c * C + o] += dot(gr, act + static_cast<std::size_t>(o) * nout, nout);
                    axpy(gz + static_cast<std::size_t>(o) * nout, gr, w1[c * C + o], nout);
                }
            }
        }
        const T* xin = x + (N - nout);
        for (int o = 0; o < C; ++o)
        {
            T* row = gz + static_cast<std::size_t>(o) * nout;
            const T* arow = act + static_cast<std::size_t>(o) * nout;
            for (int t = 0; t < nout; ++t)
                row[t] *= arow[t] > T(0) ? T(1) : slope;
            g[L.convBias[i] + o] += total(row, nout);
            g[L.mixin[i] + o] += dot(row, xin, nout);
        }
        // The convolution's weights, a chunk of time at a time so that the rows being read stay
        // in the cache across all the taps.
        for (int t0 = 0; t0 < nout; t0 += chunk)
        {
            const int n = std::min(chunk, nout - t0);
            for (int o = 0; o < C; ++o)
            {
                const T* row = gz + static_cast<std::size_t>(o) * nout + t0;
                for (int c = 0; c < C; ++c)
                {
                    const T* hrow = hin + static_cast<std::size_t>(c) * nin + t0;
                    T* gc = g + L.conv[i] + (static_cast<std::size_t>(o) * C + c) * K;
                    for (int j = 0; j < K; ++j)
                        gc[j] += dot(row, hrow + d * j, n);
                }
            }
        }

        // Gradient with respect to this layer's residual input.
        T* gnext = s.gradResidualNext.data();
        const T* wc = w + L.conv[i];
        for (int c = 0; c < C; ++c)
        {
            T* row = gnext + static_cast<std::size_t>(c) * nin;
            if (residual)
            {
                std::fill(row, row + shift, T(0));
                std::copy_n(gres + static_cast<std::size_t>(c) * nout, nout, row + shift);
            }
            else
                std::fill(row, row + nin, T(0));
            for (int t0 = 0; t0 < nout; t0 += chunk)
            {
                const int n = std::min(chunk, nout - t0);
                for (int o = 0; o < C; ++o)
                    for (int j = 0; j < K; ++j)
                        axpy(row + t0 + d * j, gz + static_cast<std::size_t>(o) * nout + t0,
                             wc[(static_cast<std::size_t>(o) * C + c) * K + j], n);
            }
        }
        std::swap(s.gradResidual, s.gradResidualNext);
    }

    for (int c = 0; c < C; ++c)
        g[L.rechannel + c] += dot(s.gradResidual.data() + static_cast<std::size_t>(c) * N, x, N);
}

template void forwardImpl<float>(PassScratch<float>&, const float*, const float*);
template void forwardImpl<double>(PassScratch<double>&, const double*, const double*);
template void backwardImpl<float>(PassScratch<float>&, const float*, const float*, float*);
template void backwardImpl<double>(PassScratch<double>&, const double*, const double*, double*);
} // namespace capture::CAPTURE_PASS_NAMESPACE
