// Body of one kernel set. Included by kernels_<isa>.cpp with these macros defined:
//   NAM_KERNEL_TABLE     name of the exported table
//   NAM_VECTOR_BYTES     register width the loops are written for (16, 32 or 64)
//   NAM_CONV_ROWS        output rows a convolution tile keeps in registers
//   NAM_PROFILE_VECTORS  vectors of time a fused-layer tile keeps in registers
// The compiler's vector extension lets one source lower to SSE2, AVX2 or AVX-512 registers.
// Everything but the table has internal linkage, so the copies built for different instruction
// sets never merge at link time; only C library calls leave this file.

#include "kernels/kernels.h"

#include <math.h>

namespace nam::kernels
{
namespace
{
constexpr int VW = NAM_VECTOR_BYTES / 4;
typedef float vf __attribute__((vector_size(NAM_VECTOR_BYTES)));
typedef int vi __attribute__((vector_size(NAM_VECTOR_BYTES)));

inline vf load(const float* p)
{
    vf v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, vf v)
{
    __builtin_memcpy(p, &v, sizeof v);
}
// x - 0 is x for every x (0 + x would turn -0 into +0), so this folds into a plain broadcast.
inline vf splat(float x)
{
    return x - vf{};
}
// Loads a vector and keeps it in a register: without this the compiler folds the load into
// every multiply-add that uses it, repeating an unaligned (often cache-line-splitting) load per
// output row, which costs far more than the arithmetic.
inline vf loadOnce(const float* p)
{
    vf v = load(p);
    __asm__("" : "+v"(v));
    return v;
}
inline vf pick(vi mask, vf a, vf b)
{
    return (vf)((mask & (vi)a) | (~mask & (vi)b));
}
inline vf vabs(vf x)
{
    return (vf)((vi)x & 0x7fffffff);
}
inline vf vmin(vf a, vf b)
{
    return pick(a < b, a, b);
}
inline vf vmax(vf a, vf b)
{
    return pick(a > b, a, b);
}
inline vf leaky(vf z, vf slope)
{
    return pick(z > vf{}, z, z * slope);
}
inline int vectorsFor(int n)
{
    return (n + VW - 1) / VW;
}

// Rational tanh approximation; the argument is clamped to +-10 where it is within 4.4e-4 of tanh
// (beyond that the rational drifts towards 1.008 and its x^4 terms overflow).
inline vf fastTanh(vf x)
{
    x = vmax(vmin(x, splat(10.0f)), splat(-10.0f));
    const vf ax = vabs(x);
    const vf x2 = x * x;
    const vf num = x * (splat(2.45550750702956f) + splat(2.45550750702956f) * ax +
                        (splat(0.893229853513558f) + splat(0.821226666969744f) * ax) * x2);
    const vf den = splat(2.44506634652299f) +
                   (splat(2.44506634652299f) + x2) * vabs(x + splat(0.814642734961073f) * x * ax);
    return num / den;
}

// ---- dilated convolution ------------------------------------------------------------------

template <int R, int NV> inline void convTile(const ConvCall& c, int o0, int t)
{
    vf acc[R][NV];
    for (int r = 0; r < R; ++r)
    {
        const float b = c.bias ? c.bias[o0 + r] : 0.0f;
        for (int v = 0; v < NV; ++v)
            acc[r][v] = c.base ? load(c.base + (o0 + r) * c.baseStride + t + v * VW) + splat(b) : splat(b);
    }
    const int K = c.kernel;
    const long wRow = static_cast<long>(c.inRows) * K;
    for (int i = 0; i < c.inRows; ++i)
    {
        const float* src = c.in + i * c.inStride + t - static_cast<long>(c.dilation) * (K - 1);
        const float* w = c.w + (static_cast<long>(o0) * c.inRows + i) * K;
        for (int j = 0; j < K; ++j, src += c.dilation)
        {
            vf s[NV];
            for (int v = 0; v < NV; ++v)
                s[v] = loadOnce(src + v * VW);
            for (int r = 0; r < R; ++r)
            {
                const vf wv = splat(w[r * wRow + j]);
                for (int v = 0; v < NV; ++v)
                    acc[r][v] += wv * s[v];
            }
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < NV; ++v)
            store(c.out + (o0 + r) * c.outStride + t + v * VW, acc[r][v]);
}

template <int R, int NV> inline void convRows(const ConvCall& c, int o0, int rows, int t)
{
    if constexpr (R > 1)
    {
        if (rows < R)
        {
            convRows<R - 1, NV>(c, o0, rows, t);
            return;
        }
    }
    convTile<R, NV>(c, o0, t);
}

void conv(const ConvCall& c)
{
    const int nv = vectorsFor(c.n);
    for (int o0 = 0; o0 < c.outRows; o0 += NAM_CONV_ROWS)
    {
        const int rows = c.outRows - o0 < NAM_CONV_ROWS ? c.outRows - o0 : NAM_CONV_ROWS;
        int v = 0;
        if (rows <= 2)
        {
            // Few rows give few independent sums: take more time per tile to hide FMA latency.
            for (; v + 4 <= nv; v += 4)
                convRows<2, 4>(c, o0, rows, v * VW);
        }
        for (; v + 2 <= nv; v += 2)
            convRows<NAM_CONV_ROWS, 2>(c, o0, rows, v * VW);
        if (v < nv)
            convRows<NAM_CONV_ROWS, 1>(c, o0, rows, v * VW);
    }
}

// ---- fused three-channel layer ------------------------------------------------------------

template <int K, int NV> inline void profileTile(const ProfileLayerCall& c, int t)
{
    vf acc[3][NV];
    for (int o = 0; o < 3; ++o)
        for (int v = 0; v < NV; ++v)
            acc[o][v] = splat(c.convBias[o]);

    const long d = c.dilation;
    for (int i = 0; i < 3; ++i)
    {
        const float* src = c.h + i * c.hStride + t - d * (K - 1);
        for (int j = 0; j < K; ++j)
        {
            vf s[NV];
            for (int v = 0; v < NV; ++v)
                s[v] = loadOnce(src + j * d + v * VW);
            for (int o = 0; o < 3; ++o)
            {
                const vf w = splat(c.conv[(o * 3 + i) * K + j]);
                for (int v = 0; v < NV; ++v)
                    acc[o][v] += w * s[v];
            }
        }
    }

    const vf slope = splat(c.slope);
    for (int v = 0; v < NV; ++v)
    {
        const vf x = load(c.x + t + v * VW);
        for (int o = 0; o < 3; ++o)
        {
            acc[o][v] += splat(c.mixin[o]) * x;
            acc[o][v] = leaky(acc[o][v], slope);
            float* s = c.s + o * c.sStride + t + v * VW;
            store(s, load(s) + acc[o][v]);
        }
    }

    if (c.hNext == nullptr)
        return;
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < NV; ++v)
        {
            vf h = load(c.h + ch * c.hStride + t + v * VW) + splat(c.b1[ch]);
            for (int o = 0; o < 3; ++o)
                h += splat(c.w1[ch * 3 + o]) * acc[o][v];
            store(c.hNext + ch * c.hNextStride + t + v * VW, h);
        }
}

template <int K> void profileRun(const ProfileLayerCall& c)
{
    const int nv = vectorsFor(c.n);
    int v = 0;
    for (; v + NAM_PROFILE_VECTORS <= nv; v += NAM_PROFILE_VECTORS)
        profileTile<K, NAM_PROFILE_VECTORS>(c, v * VW);
    for (; v < nv; ++v)
        profileTile<K, 1>(c, v * VW);
}

void profileLayer(const ProfileLayerCall& c)
{
    if (c.kernel == 6)
        profileRun<6>(c);
    else if (c.kernel == 15)
        profileRun<15>(c);
}

// ---- element-wise ------------------------------------------------------------------------

void activate(Act act, float slope, float* x, int n)
{
    const int nv = vectorsFor(n);
    switch (act)
    {
    case Act::Tanh:
        for (int i = 0; i < n; ++i)
            x[i] = tanhf(x[i]);
        break;
    case Act::FastTanh:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, fastTanh(load(x + v * VW)));
        break;
    case Act::Sigmoid:
        for (int i = 0; i < n; ++i)
            x[i] = 1.0f / (1.0f + expf(-x[i]));
        break;
    case Act::FastSigmoid:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, splat(0.5f) * (fastTanh(splat(0.5f) * load(x + v * VW)) + splat(1.0f)));
        break;
    case Act::SiLU:
        for (int i = 0; i < n; ++i)
            x[i] = x[i] / (1.0f + expf(-x[i]));
        break;
    case Act::Hardtanh:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, vmax(vmin(load(x + v * VW), splat(1.0f)), splat(-1.0f)));
        break;
    case Act::ReLU:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, leaky(load(x + v * VW), vf{}));
        break;
    case Act::LeakyReLU:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, leaky(load(x + v * VW), splat(slope)));
        break;
    case Act::Hardswish:
        for (int v = 0; v < nv; ++v)
        {
            const vf a = load(x + v * VW);
            const vf r6 = vmax(vmin(a + splat(3.0f), splat(6.0f)), vf{});
            store(x + v * VW, a * r6 * splat(1.0f / 6.0f));
        }
        break;
    case Act::Softsign:
        for (int v = 0; v < nv; ++v)
        {
            const vf a = load(x + v * VW);
            store(x + v * VW, a / (splat(1.0f) + vabs(a)));
        }
        break;
    }
}

void addTo(float* dst, const float* src, int n)
{
    for (int v = 0; v < vectorsFor(n); ++v)
        store(dst + v * VW, load(dst + v * VW) + load(src + v * VW));
}

void mulBy(float* dst, const float* src, int n)
{
    for (int v = 0; v < vectorsFor(n); ++v)
        store(dst + v * VW, load(dst + v * VW) * load(src + v * VW));
}

void affine(float* x, float scale, float shift, int n)
{
    for (int v = 0; v < vectorsFor(n); ++v)
        store(x + v * VW, load(x + v * VW) * splat(scale) + splat(shift));
}
} // namespace

extern const Table NAM_KERNEL_TABLE;
const Table NAM_KERNEL_TABLE = {NAM_KERNEL_NAME, conv, profileLayer, activate, addTo, mulBy, affine};
} // namespace nam::kernels
