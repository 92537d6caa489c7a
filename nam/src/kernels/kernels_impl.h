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
template <typename T> struct VecOf;
template <> struct VecOf<float>
{
    typedef float type __attribute__((vector_size(NAM_VECTOR_BYTES)));
};
template <> struct VecOf<double>
{
    typedef double type __attribute__((vector_size(NAM_VECTOR_BYTES)));
};
template <typename T> using V = typename VecOf<T>::type;
template <typename T> constexpr int kLanes = NAM_VECTOR_BYTES / static_cast<int>(sizeof(T));

template <typename T> inline V<T> load(const T* p)
{
    V<T> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <typename T> inline void store(T* p, V<T> v)
{
    __builtin_memcpy(p, &v, sizeof v);
}
// x - 0 is x for every x (0 + x would turn -0 into +0), so this folds into a plain broadcast.
template <typename T> inline V<T> splat(T x)
{
    return x - V<T>{};
}
// Loads a vector and keeps it in a register: without this the compiler folds the load into
// every multiply-add that uses it, repeating an unaligned (often cache-line-splitting) load per
// output row, which costs far more than the arithmetic.
template <typename T> inline V<T> loadOnce(const T* p)
{
    V<T> v = load(p);
    __asm__("" : "+v"(v));
    return v;
}
template <typename VT, typename M> inline VT pick(M mask, VT a, VT b)
{
    return (VT)((mask & (M)a) | (~mask & (M)b));
}
template <typename VT> inline VT vabs(VT x)
{
    return pick(x < VT{}, -x, x);
}
template <typename VT> inline VT vmin(VT a, VT b)
{
    return pick(a < b, a, b);
}
template <typename VT> inline VT vmax(VT a, VT b)
{
    return pick(a > b, a, b);
}
template <typename VT> inline VT leaky(VT z, VT slope)
{
    return z > VT{} ? z : z * slope;
}
// The same for 0 <= slope <= 1, bit for bit (signed zeros included), as a multiply and a max:
// no compare into a mask and no blend on the multiply-add ports.
template <typename VT> inline VT leakyUnitSlope(VT z, VT slope)
{
    const VT scaled = z * slope;
    return z > scaled ? z : scaled;
}
template <typename T> inline int vectorsFor(int n)
{
    return (n + kLanes<T> - 1) / kLanes<T>;
}

inline float cTanh(float x)
{
    return tanhf(x);
}
inline double cTanh(double x)
{
    return tanh(x);
}
inline float cExp(float x)
{
    return expf(x);
}
inline double cExp(double x)
{
    return exp(x);
}

// Rational tanh approximation; the argument is clamped to +-10 where it is within 4.4e-4 of tanh
// (beyond that the rational drifts towards 1.008 and its x^4 terms overflow).
template <typename T> inline V<T> fastTanh(V<T> x)
{
    const auto c = [](double v) { return splat<T>(static_cast<T>(v)); };
    x = vmax(vmin(x, c(10.0)), c(-10.0));
    const V<T> ax = vabs(x);
    const V<T> x2 = x * x;
    const V<T> num = x * (c(2.45550750702956) + c(2.45550750702956) * ax +
                          (c(0.893229853513558) + c(0.821226666969744) * ax) * x2);
    const V<T> den =
        c(2.44506634652299) + (c(2.44506634652299) + x2) * vabs(x + c(0.814642734961073) * x * ax);
    return num / den;
}

// ---- dilated convolution ------------------------------------------------------------------

template <typename T, int R, int NV> inline void convTile(const BasicConvCall<T>& c, int o0, int t)
{
    constexpr int VW = kLanes<T>;
    V<T> acc[R][NV];
    for (int r = 0; r < R; ++r)
    {
        const T b = c.bias ? c.bias[o0 + r] : T(0);
        for (int v = 0; v < NV; ++v)
            acc[r][v] = c.base ? load(c.base + (o0 + r) * c.baseStride + t + v * VW) + splat(b) : splat(b);
    }
    const int K = c.kernel;
    const long wRow = static_cast<long>(c.inRows) * K;
    for (int i = 0; i < c.inRows; ++i)
    {
        const T* src = c.in + i * c.inStride + t - static_cast<long>(c.dilation) * (K - 1);
        const T* w = c.w + (static_cast<long>(o0) * c.inRows + i) * K;
        for (int j = 0; j < K; ++j, src += c.dilation)
        {
            V<T> s[NV];
            for (int v = 0; v < NV; ++v)
                s[v] = loadOnce(src + v * VW);
            for (int r = 0; r < R; ++r)
            {
                const V<T> wv = splat(w[r * wRow + j]);
                for (int v = 0; v < NV; ++v)
                    acc[r][v] += wv * s[v];
            }
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < NV; ++v)
            store(c.out + (o0 + r) * c.outStride + t + v * VW, acc[r][v]);
}

template <typename T, int R, int NV> inline void convRows(const BasicConvCall<T>& c, int o0, int rows, int t)
{
    if constexpr (R > 1)
    {
        if (rows < R)
        {
            convRows<T, R - 1, NV>(c, o0, rows, t);
            return;
        }
    }
    convTile<T, R, NV>(c, o0, t);
}

template <typename T> void conv(const BasicConvCall<T>& c)
{
    constexpr int VW = kLanes<T>;
    const int nv = vectorsFor<T>(c.n);
    for (int o0 = 0; o0 < c.outRows; o0 += NAM_CONV_ROWS)
    {
        const int rows = c.outRows - o0 < NAM_CONV_ROWS ? c.outRows - o0 : NAM_CONV_ROWS;
        int v = 0;
        if (rows == 1)
        {
            // A single row (a model's head) has only its tile's sums to overlap: eight of them
            // keep both multiply-add ports busy through the adds' latency.
            for (; v + 8 <= nv; v += 8)
                convTile<T, 1, 8>(c, o0, v * VW);
        }
        if (rows <= 2)
        {
            // Few rows give few independent sums: take more time per tile to hide FMA latency.
            for (; v + 4 <= nv; v += 4)
                convRows<T, 2, 4>(c, o0, rows, v * VW);
        }
        for (; v + 2 <= nv; v += 2)
            convRows<T, NAM_CONV_ROWS, 2>(c, o0, rows, v * VW);
        if (v < nv)
            convRows<T, NAM_CONV_ROWS, 1>(c, o0, rows, v * VW);
    }
}

// ---- fused three-channel layer (float) ----------------------------------------------------

using vf = V<float>;
constexpr int VWF = kLanes<float>;

// The fused layer's operands in locals. The epilogue stores to the head sum and the next layer's
// rows; read through the call, every weight and row pointer would be reloaded (and its address
// recomputed) after each of those stores, since a float store may alias the weights. Copied out
// here and with the rows marked __restrict, they stay in registers or on this frame.
struct ProfileOperands
{
    float convBias[3], mixin[3], w1[9], b1[3], rechannel[3];
    float slope;
    long d, hStride, sStride, hNextStride;
};

// One tap of one input row into a tile's three sums. Wide tiles leave no room for all their
// inputs: the three weights stay and each input vector is loaded, used by the three sums and
// dropped.
template <int NV>
__attribute__((always_inline)) inline void tapIntoThree(vf (&acc)[3][NV], const float* __restrict src,
                                                        float w0, float w1, float w2)
{
    const vf a = splat(w0), b = splat(w1), c = splat(w2);
    for (int v = 0; v < NV; ++v)
    {
        const vf in = loadOnce(src + v * VWF);
        acc[0][v] += a * in;
        acc[1][v] += b * in;
        acc[2][v] += c * in;
    }
}

// One tile of NV vectors of time from the rows' given start: the dilated convolution in
// registers, then each vector's mix-in, activation, head-sum update and 1x1 residual in one
// pass while its sums are live.
template <int K, int NV, bool Residual, bool First>
inline void profileTile(const float* __restrict conv, const ProfileOperands& p, const float* __restrict h,
                        const float* __restrict x, float* __restrict s, float* __restrict hNext)
{
    vf acc[3][NV];
    for (int o = 0; o < 3; ++o)
        for (int v = 0; v < NV; ++v)
            acc[o][v] = splat(p.convBias[o]);

    const long d = p.d;
    if constexpr (First)
    {
        // One input row (x); conv holds the folded taps, [3][K].
        const float* __restrict src = x - d * (K - 1);
        for (int j = 0; j < K; ++j)
            tapIntoThree<NV>(acc, src + j * d, conv[j], conv[K + j], conv[2 * K + j]);
    }
    else
        for (int i = 0; i < 3; ++i)
        {
            const float* __restrict src = h + i * p.hStride - d * (K - 1);
            for (int j = 0; j < K; ++j)
            {
                if constexpr (NV <= 4)
                {
                    vf in[NV];
                    for (int v = 0; v < NV; ++v)
                        in[v] = loadOnce(src + j * d + v * VWF);
                    for (int o = 0; o < 3; ++o)
                    {
                        const vf w = splat(conv[(o * 3 + i) * K + j]);
                        for (int v = 0; v < NV; ++v)
                            acc[o][v] += w * in[v];
                    }
                }
                else
                    tapIntoThree<NV>(acc, src + j * d, conv[i * K + j], conv[(3 + i) * K + j],
                                     conv[(6 + i) * K + j]);
            }
        }

    const vf slope = splat(p.slope);
    const long hs = p.hStride, ss = p.sStride, ns = p.hNextStride;
    // Unrolled so the sums stay in registers (as a loop they are spilled to the stack).
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v)
    {
        const long at = static_cast<long>(v) * VWF;
        const vf xv = load(x + at);
        vf a[3];
        for (int o = 0; o < 3; ++o)
        {
            vf z = acc[o][v];
            if constexpr (!First)
                z += splat(p.mixin[o]) * xv;
            a[o] = leakyUnitSlope(z, slope);
            float* __restrict so = s + o * ss + at;
            if constexpr (First)
                store(so, a[o]);
            else
                store(so, load(so) + a[o]);
        }
        if constexpr (Residual)
            for (int ch = 0; ch < 3; ++ch)
            {
                vf r;
                if constexpr (First)
                    r = splat(p.rechannel[ch]) * xv + splat(p.b1[ch]);
                else
                    r = load(h + ch * hs + at) + splat(p.b1[ch]);
                for (int o = 0; o < 3; ++o)
                    r += splat(p.w1[ch * 3 + o]) * a[o];
                store(hNext + ch * ns + at, r);
            }
    }
}

template <int K, int NV, bool Residual, bool First>
inline void profileTail(const float* __restrict conv, const ProfileOperands& p, const float* __restrict h,
                        const float* __restrict x, float* __restrict s, float* __restrict hNext, int vectors)
{
    if constexpr (NV > 0)
    {
        if (vectors == NV)
            profileTile<K, NV, Residual, First>(conv, p, h, x, s, hNext);
        else
            profileTail<K, NV - 1, Residual, First>(conv, p, h, x, s, hNext, vectors);
    }
}

template <int K, bool Residual, bool First> void profileRun(const ProfileLayerCall& c)
{
    ProfileOperands p;
    for (int o = 0; o < 3; ++o)
    {
        p.convBias[o] = c.convBias[o];
        p.mixin[o] = c.mixin[o];
        p.b1[o] = Residual ? c.b1[o] : 0.0f;
        p.rechannel[o] = First ? c.rechannel[o] : 0.0f;
    }
    for (int k = 0; k < 9; ++k)
        p.w1[k] = Residual ? c.w1[k] : 0.0f;
    p.slope = c.slope;
    p.d = c.dilation;
    p.hStride = c.hStride;
    p.sStride = c.sStride;
    p.hNextStride = c.hNextStride;

    const float* __restrict conv = First ? c.firstTaps : c.conv;
    const float* __restrict h = c.h;
    const float* __restrict x = c.x;
    float* __restrict s = c.s;
    float* __restrict hNext = c.hNext;
    // Whole tiles, and the last two share what is left evenly: a block of 557 samples would end
    // in 8 + 3 vectors otherwise, and a narrow tile loads each tap for few sums. One dispatch
    // serves every tile, so each width's body is inlined once: at 64 samples the block is one
    // tile, and a call into it would cost a tenth of it.
    constexpr int most = NAM_PROFILE_VECTORS;
    for (int left = vectorsFor<float>(c.n); left > 0;)
    {
        const int vectors = left <= most ? left : (left >= 2 * most ? most : (left + 1) / 2);
        profileTail<K, most, Residual, First>(conv, p, h, x, s, hNext, vectors);
        const long step = static_cast<long>(vectors) * VWF;
        h += step;
        x += step;
        s += step;
        if constexpr (Residual)
            hNext += step;
        left -= vectors;
    }
}

inline void profileLayerInline(const ProfileLayerCall& c)
{
    const bool residual = c.hNext != nullptr;
    if (c.firstTaps != nullptr)
    {
        if (c.kernel == 6)
            residual ? profileRun<6, true, true>(c) : profileRun<6, false, true>(c);
        else if (c.kernel == 15)
            residual ? profileRun<15, true, true>(c) : profileRun<15, false, true>(c);
    }
    else if (c.kernel == 6)
        residual ? profileRun<6, true, false>(c) : profileRun<6, false, false>(c);
    else if (c.kernel == 15)
        residual ? profileRun<15, true, false>(c) : profileRun<15, false, false>(c);
}

void profileLayer(const ProfileLayerCall& c)
{
    profileLayerInline(c);
}

void profileLayers(const ProfileLayerCall* calls, int count)
{
    for (int l = 0; l < count; ++l)
        profileLayerInline(calls[l]);
}

// ---- element-wise ------------------------------------------------------------------------

template <typename T> void activate(Act act, T slope, T* x, int n)
{
    constexpr int VW = kLanes<T>;
    const int nv = vectorsFor<T>(n);
    const T one = 1, half = 0.5;
    switch (act)
    {
    case Act::Tanh:
        for (int i = 0; i < n; ++i)
            x[i] = cTanh(x[i]);
        break;
    case Act::FastTanh:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, fastTanh<T>(load(x + v * VW)));
        break;
    case Act::Sigmoid:
        for (int i = 0; i < n; ++i)
            x[i] = one / (one + cExp(-x[i]));
        break;
    case Act::FastSigmoid:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, splat(half) * (fastTanh<T>(splat(half) * load(x + v * VW)) + splat(one)));
        break;
    case Act::SiLU:
        for (int i = 0; i < n; ++i)
            x[i] = x[i] / (one + cExp(-x[i]));
        break;
    case Act::Hardtanh:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, vmax(vmin(load(x + v * VW), splat(one)), splat(-one)));
        break;
    case Act::ReLU:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, leaky(load(x + v * VW), V<T>{}));
        break;
    case Act::LeakyReLU:
        for (int v = 0; v < nv; ++v)
            store(x + v * VW, leaky(load(x + v * VW), splat(slope)));
        break;
    case Act::Hardswish:
        for (int v = 0; v < nv; ++v)
        {
            const V<T> a = load(x + v * VW);
            const V<T> r6 = vmax(vmin(a + splat(T(3)), splat(T(6))), V<T>{});
            store(x + v * VW, a * r6 / splat(T(6)));
        }
        break;
    case Act::Softsign:
        for (int v = 0; v < nv; ++v)
        {
            const V<T> a = load(x + v * VW);
            store(x + v * VW, a / (splat(one) + vabs(a)));
        }
        break;
    }
}

template <typename T> void addTo(T* dst, const T* src, int n)
{
    constexpr int VW = kLanes<T>;
    for (int v = 0; v < vectorsFor<T>(n); ++v)
        store(dst + v * VW, load(dst + v * VW) + load(src + v * VW));
}

template <typename T> void mulBy(T* dst, const T* src, int n)
{
    constexpr int VW = kLanes<T>;
    for (int v = 0; v < vectorsFor<T>(n); ++v)
        store(dst + v * VW, load(dst + v * VW) * load(src + v * VW));
}

template <typename T> void affine(T* x, T scale, T shift, int n)
{
    constexpr int VW = kLanes<T>;
    for (int v = 0; v < vectorsFor<T>(n); ++v)
        store(x + v * VW, load(x + v * VW) * splat(scale) + splat(shift));
}

template <typename T> void fromDouble(T* __restrict dst, const double* __restrict src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<T>(src[i]);
}

template <typename T> void toDouble(double* __restrict dst, const T* __restrict src, T scale, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<double>(scale * src[i]);
}

template <typename T> constexpr Ops<T> opsFor()
{
    return {conv<T>, activate<T>, addTo<T>, mulBy<T>, affine<T>, fromDouble<T>, toDouble<T>};
}
} // namespace

extern const Table NAM_KERNEL_TABLE;
const Table NAM_KERNEL_TABLE = {NAM_KERNEL_NAME, opsFor<float>(), opsFor<double>(), profileLayer,
                                profileLayers};
} // namespace nam::kernels
