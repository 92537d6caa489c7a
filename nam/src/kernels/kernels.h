#pragma once

// Block kernels of the float models. Signals are kept channel-major: one contiguous row per
// channel with time running along the row, so every inner loop runs over time and vectorises.
// The kernels are compiled once per instruction set (kernels_<isa>.cpp); table() picks the best
// set the CPU runs.

namespace nam::kernels
{
// A kernel may compute and write up to this many samples past n (it works in whole vectors):
// every row handed to a kernel needs this much slack after its last real sample.
inline constexpr int kPad = 64;

// out[o][t] = base[o][t] + bias[o] + sum_{i, j} w[o][i][j] * in[i][t - dilation * (kernel - 1 - j)]
// for t in [0, n): a dilated convolution whose last tap reads the present sample. Rows are given
// as a pointer to time 0 of row 0 plus a row stride. base and bias may be null; base may equal out.
template <typename T> struct BasicConvCall
{
    const T* w = nullptr; // [outRows][inRows][kernel], tap fastest
    const T* bias = nullptr;
    int outRows = 0, inRows = 0, kernel = 1, dilation = 1;
    const T* in = nullptr;
    long inStride = 0;
    T* out = nullptr;
    long outStride = 0;
    const T* base = nullptr;
    long baseStride = 0;
    int n = 0;
};
using ConvCall = BasicConvCall<float>;

// One layer of the three-channel, LeakyReLU WaveNet (0 <= slope <= 1), fused over time:
//   z = convBias + conv(h) + mixin * x;  a = leaky(z);  s += a;  hNext = h + w1 * a + b1
// hNext may be null (the last layer's residual is unused).
// The first layer's input is the rechannel's rank-one h = rechannel * x, so with firstTaps set it
// reads x instead (which then needs the layer's history before it):
//   z = convBias + sum_j firstTaps[o][j] * x[t - dilation (kernel - 1 - j)]   (the mix-in folded
//   into the present tap);  a = leaky(z);  s = a;  hNext = rechannel * x + w1 * a + b1
struct ProfileLayerCall
{
    const float* firstTaps = nullptr; // [3][kernel]; null for every layer but the first
    const float* rechannel = nullptr; // [3], with firstTaps
    const float* conv = nullptr;      // [3][3][kernel]
    const float* convBias = nullptr;
    const float* mixin = nullptr; // [3]
    const float* w1 = nullptr;    // [3][3]
    const float* b1 = nullptr;
    float slope = 0.01f;
    int kernel = 0, dilation = 1;
    const float* h = nullptr;
    long hStride = 0;
    const float* x = nullptr;
    float* s = nullptr;
    long sStride = 0;
    float* hNext = nullptr;
    long hNextStride = 0;
    int n = 0;
};

// Kernel sizes the fused layer is specialised for.
inline bool profileKernelSupported(int kernel)
{
    return kernel == 6 || kernel == 15;
}

enum class Act
{
    Tanh,
    FastTanh,
    Hardtanh,
    ReLU,
    LeakyReLU,
    Sigmoid,
    FastSigmoid,
    SiLU,
    Hardswish,
    Softsign
};

// Element-wise and convolution kernels for one sample type.
template <typename T> struct Ops
{
    void (*conv)(const BasicConvCall<T>&);
    // In place over x[0, n); slope is used by LeakyReLU only.
    void (*activate)(Act act, T slope, T* x, int n);
    void (*addTo)(T* dst, const T* src, int n); // dst += src
    void (*mulBy)(T* dst, const T* src, int n); // dst *= src
    void (*affine)(T* x, T scale, T shift, int n);
    // The model's edges, exactly n samples (the double buffers are the host's: no slack):
    void (*fromDouble)(T* dst, const double* src, int n);        // dst = src
    void (*toDouble)(double* dst, const T* src, T scale, int n); // dst = scale * src
};

struct Table
{
    const char* name;
    Ops<float> f;
    Ops<double> d;
    void (*profileLayer)(const ProfileLayerCall&);
    // calls[0], calls[1], ... in order: a whole stack of fused layers for one block in one call.
    void (*profileLayers)(const ProfileLayerCall* calls, int count);

    const Ops<float>& ops(float) const { return f; }
    const Ops<double>& ops(double) const { return d; }
};

extern const Table genericTable;
extern const Table avx2Table;
extern const Table avx512Table;

// The kernel set models built from now on use: the best one this CPU runs unless a test or
// benchmark chose another with select().
const Table& table();
bool supported(const Table& t);
// Chooses a kernel set by name ("generic", "avx2", "avx512"); false when unknown or unsupported.
bool select(const char* name);
} // namespace nam::kernels
