// The forward and backward passes, written once and compiled once per instruction set (the
// including file names the namespace). The sums run along time over contiguous rows so the
// compiler vectorises them; the files that include this allow it to reorder those sums.
#include <algorithm>
#include <cstddef>
#include <cstring>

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

// ---- three-row tiles ----------------------------------------------------------------------
// The profile shape's layers have three channels. Its convolutions, their transposes and their
// weights' gradients are all sums over three rows of time; done a tile at a time with the sums in
// registers, each row vector is loaded once for three outputs instead of once per multiply-add.

template <typename T> struct VecOf;
template <> struct VecOf<float>
{
    typedef float type __attribute__((vector_size(CAPTURE_VECTOR_BYTES)));
};
template <> struct VecOf<double>
{
    typedef double type __attribute__((vector_size(CAPTURE_VECTOR_BYTES)));
};
template <typename T> using Vec = typename VecOf<T>::type;
template <typename T> constexpr int lanes = CAPTURE_VECTOR_BYTES / static_cast<int>(sizeof(T));

template <typename T> [[gnu::always_inline]] inline Vec<T> loadv(const T* p)
{
    Vec<T> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Loads a vector and keeps it in a register: left to itself the compiler folds the load into
// each of the three multiply-adds that use it, tripling the (mostly cache-line-splitting) loads.
template <typename T> [[gnu::always_inline]] inline Vec<T> loadOnce(const T* p)
{
    Vec<T> v = loadv(p);
#if defined(__x86_64__) || defined(__i386__)
    __asm__("" : "+v"(v));
#endif
    return v;
}

template <typename T> [[gnu::always_inline]] inline void storev(T* p, Vec<T> v)
{
    std::memcpy(p, &v, sizeof v);
}

template <typename T> [[gnu::always_inline]] inline Vec<T> splatv(T x)
{
    return Vec<T>{} + x;
}

// out[r][t] = finish(start(r, t) + sum over c < 3, j < K of w[(r * 3 + c) * K + j] * in[c][t + d * j]),
// for t < n. Rows r of out start os apart, rows c of in start is apart; start(r, t) gives the
// vector of starting sums from sample t, startOne(r, t) one of them, and finish is applied to
// each finished vector.
template <typename T, int NV, typename Start, typename Finish>
[[gnu::always_inline]] inline void conv3Tile(T* __restrict out, long os, const T* __restrict in, long is,
                                             const T* __restrict w, int K, long d, long t, Start start,
                                             Finish finish)
{
    constexpr int W = lanes<T>;
    Vec<T> acc[3][NV];
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < NV; ++v)
            acc[r][v] = start(r, t + v * W);
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < K; ++j)
        {
            Vec<T> x[NV];
            for (int v = 0; v < NV; ++v)
                x[v] = loadOnce(in + c * is + d * j + t + v * W);
            for (int r = 0; r < 3; ++r)
            {
                const Vec<T> wv = splatv(w[(r * 3 + c) * K + j]);
                for (int v = 0; v < NV; ++v)
                    acc[r][v] += wv * x[v];
            }
        }
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < NV; ++v)
            storev(out + r * os + t + v * W, finish(acc[r][v]));
}

template <typename T, typename Start, typename StartOne, typename Finish>
void conv3(T* __restrict out, long os, const T* __restrict in, long is, const T* __restrict w, int K, long d,
           int n, Start start, StartOne startOne, Finish finish)
{
    constexpr int W = lanes<T>, NV = CAPTURE_TILE_VECTORS;
    long t = 0;
    for (; t + NV * W <= n; t += NV * W)
        conv3Tile<T, NV>(out, os, in, is, w, K, d, t, start, finish);
    for (; t + W <= n; t += W)
        conv3Tile<T, 1>(out, os, in, is, w, K, d, t, start, finish);
    for (; t < n; ++t)
        for (int r = 0; r < 3; ++r)
        {
            T z = startOne(r, t);
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < K; ++j)
                    z += w[(r * 3 + c) * K + j] * in[c * is + t + d * j];
            out[r * os + t] = finish(splatv(z))[0];
        }
}

// The same, adding into what out holds.
template <typename T>
void conv3(T* __restrict out, long os, const T* __restrict in, long is, const T* __restrict w, int K, long d,
           int n)
{
    conv3(
        out, os, in, is, w, K, d, n, [&](int r, long t) { return loadv(out + r * os + t); },
        [&](int r, long t) { return out[r * os + t]; }, [](Vec<T> v) { return v; });
}

// g[(r * 3 + c) * K + j] += sum over t < n of a[r][t] * b[c][t + d * j], for taps j0 <= j < j0 + JB.
template <typename T, int JB>
void dots3Block(T* __restrict g, const T* __restrict a, long as, const T* __restrict b, long bs, int K,
                int j0, long d, int n)
{
    constexpr int W = lanes<T>;
    for (int c = 0; c < 3; ++c)
    {
        const T* bc = b + c * bs + d * j0;
        Vec<T> acc[3][JB];
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < JB; ++j)
                acc[r][j] = Vec<T>{};
        int t = 0;
        for (; t + W <= n; t += W)
        {
            Vec<T> av[3];
            for (int r = 0; r < 3; ++r)
                av[r] = loadOnce(a + r * as + t);
            for (int j = 0; j < JB; ++j)
            {
                const Vec<T> bv = loadOnce(bc + d * j + t);
                for (int r = 0; r < 3; ++r)
                    acc[r][j] += av[r] * bv;
            }
        }
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < JB; ++j)
            {
                T sum = 0;
                for (int l = 0; l < W; ++l)
                    sum += acc[r][j][l];
                for (int u = t; u < n; ++u)
                    sum += a[r * as + u] * bc[d * j + u];
                g[(r * 3 + c) * K + j0 + j] += sum;
            }
    }
}

// The taps left over after the full blocks, as one block of their own size.
template <typename T, int M>
void dots3Rest(T* g, const T* a, long as, const T* b, long bs, int K, int j0, long d, int n)
{
    if constexpr (M > 0)
    {
        if (K - j0 == M)
            dots3Block<T, M>(g, a, as, b, bs, K, j0, d, n);
        else
            dots3Rest<T, M - 1>(g, a, as, b, bs, K, j0, d, n);
    }
}

// g[r * 3 + c] += sum over t < n of a[r][t] * b[c][t]: the nine sums of a 1x1 together.
template <typename T>
void dots3Pointwise(T* __restrict g, const T* __restrict a, long as, const T* __restrict b, long bs, int n)
{
    constexpr int W = lanes<T>;
    Vec<T> acc[3][3] = {};
    int t = 0;
    for (; t + W <= n; t += W)
    {
        Vec<T> av[3], bv[3];
        for (int r = 0; r < 3; ++r)
        {
            av[r] = loadOnce(a + r * as + t);
            bv[r] = loadOnce(b + r * bs + t);
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                acc[r][c] += av[r] * bv[c];
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            T sum = 0;
            for (int l = 0; l < W; ++l)
                sum += acc[r][c][l];
            for (int u = t; u < n; ++u)
                sum += a[r * as + u] * b[c * bs + u];
            g[r * 3 + c] += sum;
        }
}

template <typename T> void dots3(T* g, const T* a, long as, const T* b, long bs, int K, long d, int n)
{
    if (K == 1)
        return dots3Pointwise(g, a, as, b, bs, n);
    constexpr int JB = CAPTURE_DOT_TAPS;
    int j0 = 0;
    for (; j0 + JB <= K; j0 += JB)
        dots3Block<T, JB>(g, a, as, b, bs, K, j0, d, n);
    dots3Rest<T, JB - 1>(g, a, as, b, bs, K, j0, d, n);
}
} // namespace

template <typename T> void forwardImpl(PassScratch<T>& s, const T* w, const T* x)
{
    const auto& shape = s.shape;
    const auto& L = s.layout;
    const int C = shape.channels, layers = shape.layers(), N = s.inputLength;
    const int last = s.lengths[layers];
    const T slope = static_cast<T>(shape.slope);
    const bool three = C == 3;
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
        const T* bias = w + L.convBias[i];
        const T* mix = w + L.mixin[i];
        if (three)
        {
            // The bias and the input mix-in start the sums; the activation finishes them.
            const Vec<T> slopes = splatv(slope);
            conv3(
                act, nout, hin, nin, wc, K, d, nout,
                [&](int r, long t) { return splatv(bias[r]) + splatv(mix[r]) * loadv(xin + t); },
                [&](int r, long t) { return bias[r] + mix[r] * xin[t]; },
                [&](Vec<T> z) { return z > T(0) ? z : slopes * z; });
        }
        else
        {
            for (int o = 0; o < C; ++o)
            {
                T* z = act + static_cast<std::size_t>(o) * nout;
                for (int t = 0; t < nout; ++t)
                    z[t] = bias[o] + mix[o] * xin[t];
            }
            for (int t0 = 0; t0 < nout; t0 += chunk)
            {
                const int n = std::min(chunk, nout - t0);
                for (int o = 0; o < C; ++o)
                    for (int c = 0; c < C; ++c)
                        for (int j = 0; j < K; ++j)
                            axpy(act + static_cast<std::size_t>(o) * nout + t0,
                                 hin + static_cast<std::size_t>(c) * nin + t0 + d * j,
                                 wc[(static_cast<std::size_t>(o) * C + c) * K + j], n);
            }
            for (std::size_t t = 0; t < static_cast<std::size_t>(C) * nout; ++t)
                act[t] = act[t] > T(0) ? act[t] : slope * act[t];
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
            const T* b1 = w + L.bias1x1[i];
            if (three) // a 1x1 is a convolution of one tap, started from the residual and its bias
                conv3(
                    hout, nout, act, nout, w1, 1, 0, nout,
                    [&](int c, long t) { return loadv(hin + c * nin + shift + t) + splatv(b1[c]); },
                    [&](int c, long t) { return hin[c * nin + shift + t] + b1[c]; },
                    [](Vec<T> v) { return v; });
            else
                for (int c = 0; c < C; ++c)
                {
                    T* row = hout + static_cast<std::size_t>(c) * nout;
                    const T* res = hin + static_cast<std::size_t>(c) * nin + shift;
                    for (int t = 0; t < nout; ++t)
                        row[t] = res[t] + b1[c];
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
    const bool three = C == 3;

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
    // Rows of gradZ are gradZStride apart with gradZPad zeros before each; the samples just after
    // a row are zeroed too, so the transposed convolution can read a full set of taps everywhere.
    const long zs = s.gradZStride;
    for (int i = layers - 1; i >= 0; --i)
    {
        const int K = shape.kernels[i], d = shape.dilations[i];
        const int nin = s.lengths[i], nout = s.lengths[i + 1], shift = d * (K - 1);
        const T* act = s.a[i].data();
        const T* hin = s.h[i].data();
        const T* gres = s.gradResidual.data();
        T* gz = s.gradZ.data() + s.gradZPad;
        const bool residual = i + 1 < layers;

        for (int o = 0; o < C; ++o)
        {
            T* row = gz + o * zs;
            const int lead = nout - last;
            std::fill(row, row + lead, T(0));
            std::copy_n(s.gradSum.data() + static_cast<std::size_t>(o) * last, last, row + lead);
            std::fill(row + nout, row + nout + shift, T(0));
        }
        if (residual)
        {
            const T* w1 = w + L.mix1x1[i];
            for (int c = 0; c < C; ++c)
                g[L.bias1x1[i] + c] += total(gres + static_cast<std::size_t>(c) * nout, nout);
            if (three)
            {
                dots3(g + L.mix1x1[i], gres, nout, act, nout, 1, 0, nout);
                T* wt = s.flipped.data();
                for (int c = 0; c < 3; ++c)
                    for (int o = 0; o < 3; ++o)
                        wt[o * 3 + c] = w1[c * 3 + o];
                conv3(gz, zs, gres, nout, wt, 1, 0, nout);
            }
            else
                for (int c = 0; c < C; ++c)
                {
                    const T* gr = gres + static_cast<std::size_t>(c) * nout;
                    for (int o = 0; o < C; ++o)
                    {
                        g[L.mix1x1[i] + c * C + o] += dot(gr, act + static_cast<std::size_t>(o) * nout, nout);
                        axpy(gz + o * zs, gr, w1[c * C + o], nout);
                    }
                }
        }
        const T* xin = x + (N - nout);
        for (int o = 0; o < C; ++o)
        {
            T* row = gz + o * zs;
            const T* arow = act + static_cast<std::size_t>(o) * nout;
            T biasSum = 0, mixSum = 0;
            for (int t = 0; t < nout; ++t)
            {
                const T v = row[t] * (arow[t] > T(0) ? T(1) : slope);
                row[t] = v;
                biasSum += v;
                mixSum += v * xin[t];
            }
            g[L.convBias[i] + o] += biasSum;
            g[L.mixin[i] + o] += mixSum;
        }
        if (three)
            dots3(g + L.conv[i], gz, zs, hin, nin, K, d, nout);
        else
            // A chunk of time at a time, so that the rows being read stay in the cache across all
            // the taps.
            for (int t0 = 0; t0 < nout; t0 += chunk)
            {
                const int n = std::min(chunk, nout - t0);
                for (int o = 0; o < C; ++o)
                {
                    const T* row = gz + o * zs + t0;
                    for (int c = 0; c < C; ++c)
                    {
                        const T* hrow = hin + static_cast<std::size_t>(c) * nin + t0;
                        T* gc = g + L.conv[i] + (static_cast<std::size_t>(o) * C + c) * K;
                        for (int j = 0; j < K; ++j)
                            gc[j] += dot(row, hrow + d * j, n);
                    }
                }
            }

        // Gradient with respect to this layer's residual input: the residual's own gradient,
        // shifted, plus the convolution's.
        T* gnext = s.gradResidualNext.data();
        const T* wc = w + L.conv[i];
        if (three)
        {
            // gnext[c][u] = sum over o, j of w[o][c][j] gz[o][u - d j]: a convolution of the
            // zero-padded rows with the taps reversed and the weight matrix transposed.
            T* wt = s.flipped.data();
            for (int c = 0; c < 3; ++c)
                for (int o = 0; o < 3; ++o)
                    for (int j = 0; j < K; ++j)
                        wt[(c * 3 + o) * K + j] = wc[(o * 3 + c) * K + (K - 1 - j)];
            const T* in = gz - shift;
            const auto zero = [](int, long) { return Vec<T>{}; };
            const auto zeroOne = [](int, long) { return T(0); };
            const auto same = [](Vec<T> v) { return v; };
            if (residual)
            {
                conv3(gnext, nin, in, zs, wt, K, d, shift, zero, zeroOne, same);
                conv3(
                    gnext + shift, nin, in + shift, zs, wt, K, d, nout,
                    [&](int c, long t) { return loadv(gres + c * nout + t); },
                    [&](int c, long t) { return gres[c * nout + t]; }, same);
            }
            else
                conv3(gnext, nin, in, zs, wt, K, d, nin, zero, zeroOne, same);
        }
        else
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
                            axpy(row + t0 + d * j, gz + o * zs + t0,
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
