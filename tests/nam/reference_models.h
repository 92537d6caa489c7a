/*
 * Computes the expected output of WaveNet, linear, ConvNet and LSTM models from their JSON, one
 * function per architecture. Each reads the flat weight list front to back through one cursor, so
 * the order of the take and next calls is the file layout, and swapping two of them can give wrong
 * numbers without an error. WaveNet and ConvNet push whole signals through a shared causal
 * convolution, while the LSTM steps through time because its state feeds back. These three prepend
 * silence, compute over the longer signal and cut the same count off again, so output and input
 * line up.
 */
#pragma once

// Naive double-precision models written straight from the formulas of the model-file format,
// independent of the runtime's code: whole-signal arrays, one layer at a time, history before
// the first sample zero. Prewarm is done the plain way, by prepending silence.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace namtest::ref
{
using json = nlohmann::json;
using Signal = std::vector<std::vector<double>>; // [channel][time]

// A forward-only cursor over the weight list. Nothing rewinds it, so callers take blocks in
// exactly the order in which the file stores them.
class Weights
{
  public:
    explicit Weights(const json& w) : all(w.get<std::vector<double>>()) {}
    double next()
    {
        // Throws when a config asks for more weights than the list holds, which also covers a take
        // that runs past the end halfway.
        if (pos >= all.size())
            throw std::runtime_error("reference: weights end early");
        return all[pos++];
    }
    std::vector<double> take(std::size_t n)
    {
        std::vector<double> out(n);
        for (auto& v : out)
            v = next();
        return out;
    }
    std::size_t remaining() const { return all.size() - pos; }
    // Peeks at the final weight without moving the cursor, so it still has to be consumed by next.
    // Needs a non-empty list.
    double last() const { return all.back(); }

  private:
    std::vector<double> all;
    std::size_t pos = 0;
};

inline double sigmoid(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}

// An activation by its file name, read once.
struct Activation
{
    std::string type;
    // Applies to LeakyReLU when the file gives no negative_slope, as in the plain string form.
    double slope = 0.01;

    explicit Activation(const json& topology)
        : type(topology.is_string() ? topology.get<std::string>() : topology.at("type").get<std::string>())
    {
        if (topology.is_object() && topology.contains("negative_slope"))
            slope = topology["negative_slope"].get<double>();
        static const char* known[] = {"Tanh",     "LeakyReLU", "ReLU",     "Sigmoid",
                                      "Hardtanh", "SiLU",      "Softsign", "Hardswish"};
        // Rejecting unknown names here lets the call operator treat whatever is left after its
        // comparisons as Hardswish.
        if (std::find(std::begin(known), std::end(known), type) == std::end(known))
            throw std::runtime_error("reference: activation " + type);
    }

    double operator()(double x) const
    {
        if (type == "Tanh")
            return std::tanh(x);
        if (type == "LeakyReLU")
            return x > 0 ? x : slope * x;
        if (type == "ReLU")
            return x > 0 ? x : 0.0;
        if (type == "Sigmoid")
            return sigmoid(x);
        if (type == "Hardtanh")
            return std::max(-1.0, std::min(1.0, x));
        if (type == "SiLU")
            return x * sigmoid(x);
        if (type == "Softsign")
            return x / (1.0 + std::fabs(x));
        // Zero up to x = -3 and x itself from 3 on; in between, x = 1 gives 1 * 4 / 6, about
        // 0.667.
        return x * std::max(0.0, std::min(6.0, x + 3.0)) / 6.0; // Hardswish
    }
};

// out[o][t] = bias[o] + sum_{i,j} w[o][i][j] * in[i][t - d (K - 1 - j)]
inline Signal conv(const Signal& in, std::size_t outRows, int K, int d, const std::vector<double>& w,
                   const std::vector<double>* bias)
{
    // The length comes from the first channel, so the input needs at least one, and all channels
    // must be equally long.
    const std::size_t T = in[0].size(), I = in.size();
    Signal out(outRows, std::vector<double>(T, 0.0));
    for (std::size_t o = 0; o < outRows; ++o)
        for (std::size_t t = 0; t < T; ++t)
        {
            double acc = bias ? (*bias)[o] : 0.0;
            for (std::size_t i = 0; i < I; ++i)
                for (int j = 0; j < K; ++j)
                {
                    // The last tap sits on the current sample and earlier ones reach back in steps
                    // of d. With K = 3 and d = 4, t = 10 reads samples 2, 6 and 10. At t = 5 the
                    // first index is -3 and is skipped, which counts as a zero sample; the
                    // arithmetic is signed so that it can go negative.
                    const long src = static_cast<long>(t) - static_cast<long>(d) * (K - 1 - j);
                    // Weights are stored by output channel, then input channel, then tap, so the
                    // tap index runs fastest.
                    if (src >= 0)
                        acc += w[(o * I + i) * K + static_cast<std::size_t>(j)] *
                               in[i][static_cast<std::size_t>(src)];
                }
            out[o][t] = acc;
        }
    return out;
}

inline std::vector<double> withSilence(const std::vector<double>& input, std::size_t prewarm)
{
    std::vector<double> x(prewarm, 0.0);
    x.insert(x.end(), input.begin(), input.end());
    return x;
}

// Undoes withSilence: with the same count the result has the length of the original input. n must
// not exceed y.size().
inline std::vector<double> dropFront(const std::vector<double>& y, std::size_t n)
{
    return {y.begin() + static_cast<long>(n), y.end()};
}

// WaveNet, either config form, as the format describes it.
inline std::vector<double> wavenet(const json& model, const std::vector<double>& input, std::size_t prewarm)
{
    const json& cfg = model.at("config");
    Weights w(model.at("weights"));
    // The output scale is stored last but is read up front; the cursor only passes it after all
    // the arrays have taken theirs.
    const double headScale = w.last();
    // The braces make a signal of one channel holding the padded input.
    const Signal x{withSilence(input, prewarm)};
    const std::size_t T = x[0].size();

    Signal arrayIn = x, headSum;
    for (std::size_t k = 0; k < cfg.at("layers").size(); ++k)
    {
        const json& a = cfg["layers"][k];
        const std::size_t C = a.at("channels"), In = a.at("input_size");
        const std::size_t B = a.contains("bottleneck") ? a["bottleneck"].get<std::size_t>() : C;
        const auto& dil = a.at("dilations");
        const std::size_t L = dil.size();
        if (arrayIn.size() != In)
            throw std::runtime_error("reference: input size");

        // A bias-free 1x1 convolution brings the array's input to its C channels.
        Signal h = conv(arrayIn, C, 1, 1, w.take(C * In), nullptr);
        // Only the first array starts the head sum from zero. Later ones add onto the head output
        // of the array before, which must therefore have as many channels as this array's B.
        if (k == 0)
            headSum.assign(B, std::vector<double>(T, 0.0));
        for (std::size_t l = 0; l < L; ++l)
        {
            const int K =
                a.contains("kernel_sizes") ? a["kernel_sizes"][l].get<int>() : a.at("kernel_size").get<int>();
            const int d = dil[l];
            const Activation act(a["activation"].is_array() ? a["activation"][l] : a["activation"]);
            // Newer configs give a mode per layer, older ones a single flag for the whole array
            // that defaults to false.
            const bool gated =
                a.contains("gating_mode") ? a["gating_mode"][l] == "gated" : a.value("gated", false);
            // A gated layer computes twice the rows: the first B go through the activation, the
            // second B through the sigmoid that scales them. B = 3 gives Z = 6, and row 0 is
            // paired with row 3.
            const std::size_t Z = gated ? 2 * B : B;
            const auto cw = w.take(Z * C * static_cast<std::size_t>(K));
            const auto cb = w.take(Z);
            const auto mw = w.take(Z);
            const auto w1 = w.take(C * B);
            const auto b1 = w.take(C);
            Signal z = conv(h, Z, K, d, cw, &cb);
            // Every layer of every array mixes in the original padded input x, not the array's own
            // input.
            const Signal mix = conv(x, Z, 1, 1, mw, nullptr);
            Signal act_(B, std::vector<double>(T));
            for (std::size_t o = 0; o < B; ++o)
                for (std::size_t t = 0; t < T; ++t)
                {
                    double v = act(z[o][t] + mix[o][t]);
                    if (gated)
                        v *= sigmoid(z[B + o][t] + mix[B + o][t]);
                    act_[o][t] = v;
                    // The head collects the activated signal itself, before the 1x1 convolution
                    // below turns it into the residual.
                    headSum[o][t] += v;
                }
            const Signal r = conv(act_, C, 1, 1, w1, &b1);
            // The residual is added to h only after z and r are complete, so the next layer sees
            // the sum while this one used the old h.
            for (std::size_t c = 0; c < C; ++c)
                for (std::size_t t = 0; t < T; ++t)
                    h[c][t] += r[c][t];
        }
        std::size_t headOut, headK;
        bool headBias;
        // The object form allows a head kernel longer than one sample; the flat form, also used
        // when head is null, means kernel size 1.
        if (a.contains("head") && a["head"].is_object())
        {
            headOut = a["head"]["out_channels"];
            headK = a["head"]["kernel_size"];
            headBias = a["head"]["bias"];
        }
        else
        {
            headOut = a.at("head_size");
            headK = 1;
            headBias = a.at("head_bias");
        }
        const auto hw = w.take(headOut * B * headK);
        // Without a bias no weights are taken and zeros stand in, so the cursor stays in step with
        // the file.
        const auto hb = headBias ? w.take(headOut) : std::vector<double>(headOut, 0.0);
        headSum = conv(headSum, headOut, static_cast<int>(headK), 1, hw, &hb);
        // The next array continues from the last layer's residual output, and its input_size is
        // checked against that channel count.
        arrayIn = h;
    }
    w.next(); // head_scale
    // A leftover means that the config and the weight order read here disagree, even if the output
    // looks plausible.
    if (w.remaining() != 0)
        throw std::runtime_error("reference: weights left over");
    std::vector<double> y(T);
    for (std::size_t t = 0; t < T; ++t)
        y[t] = headScale * headSum[0][t];
    return dropFront(y, prewarm);
}

// A direct FIR filter with no prewarm argument, since samples before the start count as zero
// anyway.
inline std::vector<double> linear(const json& model, const std::vector<double>& input)
{
    Weights w(model.at("weights"));
    const int R = model["config"]["receptive_field"];
    const auto taps = w.take(static_cast<std::size_t>(R));
    const double bias = model["config"]["bias"].get<bool>() ? w.next() : 0.0;
    std::vector<double> y(input.size());
    for (std::size_t t = 0; t < input.size(); ++t)
    {
        double acc = bias;
        // Tap 0 weighs the newest sample. With R = 3 and t = 1, only taps 0 and 1 are used, on
        // input[1] and input[0].
        for (int k = 0; k < R && static_cast<std::size_t>(k) <= t; ++k)
            acc += taps[static_cast<std::size_t>(k)] * input[t - static_cast<std::size_t>(k)];
        y[t] = acc;
    }
    return y;
}

inline std::vector<double> convnet(const json& model, const std::vector<double>& input, std::size_t prewarm)
{
    const json& cfg = model.at("config");
    Weights w(model.at("weights"));
    const std::size_t C = cfg.at("channels");
    const bool bn = cfg.at("batchnorm");
    Signal s{withSilence(input, prewarm)};
    for (const auto& dj : cfg.at("dilations"))
    {
        const int d = dj;
        // The kernel size is fixed at 2. The first block has one input channel, the later ones C.
        const auto cw = w.take(C * s.size() * 2);
        std::vector<double> cb(C, 0.0);
        // With batchnorm the convolution has no stored bias; beta provides the offset instead.
        if (!bn)
            cb = w.take(C);
        Signal z = conv(s, C, 2, d, cw, &cb);
        if (bn)
        {
            // Declarators in one statement are initialised left to right, so this reads mean,
            // variance, gamma and beta in that order, followed by a single eps for the block.
            const auto mean = w.take(C), var = w.take(C), gamma = w.take(C), beta = w.take(C);
            const double eps = w.next();
            for (std::size_t c = 0; c < C; ++c)
                for (auto& v : z[c])
                    v = gamma[c] * (v - mean[c]) / std::sqrt(var[c] + eps) + beta[c];
        }
        const Activation act(cfg.at("activation"));
        for (std::size_t c = 0; c < C; ++c)
            for (auto& v : z[c])
                v = act(v);
        s = z;
    }
    const auto hw = w.take(C);
    const std::vector<double> hb{w.next()};
    return dropFront(conv(s, 1, 1, 1, hw, &hb)[0], prewarm);
}

inline std::vector<double> lstm(const json& model, const std::vector<double>& input, std::size_t prewarm)
{
    const json& cfg = model.at("config");
    Weights w(model.at("weights"));
    const std::size_t layers = cfg.at("num_layers"), H = cfg.at("hidden_size"), I0 = cfg.at("input_size");
    // W has 4H rows of I + H columns, input columns first. With I = 1 and H = 2 that is 8 rows of
    // 3, or 24 weights.
    struct Layer
    {
        std::size_t I;
        std::vector<double> W, b, h, c;
    };
    std::vector<Layer> ls;
    for (std::size_t l = 0; l < layers; ++l)
    {
        Layer L;
        L.I = l == 0 ? I0 : H;
        L.W = w.take(4 * H * (L.I + H));
        L.b = w.take(4 * H);
        // The starting hidden and cell states are stored in the file too, so the recurrence need
        // not begin at zero.
        L.h = w.take(H);
        L.c = w.take(H);
        ls.push_back(L);
    }
    const auto hw = w.take(H);
    const double hb = w.next();
    const auto x = withSilence(input, prewarm);
    std::vector<double> y(x.size());
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        // One sample is fed per step, so the first layer's input_size has to be 1.
        std::vector<double> in{x[t]};
        for (auto& L : ls)
        {
            // All rows are evaluated before any state changes, because each one reads the whole
            // previous h.
            std::vector<double> v(4 * H);
            for (std::size_t r = 0; r < 4 * H; ++r)
            {
                double acc = L.b[r];
                for (std::size_t i = 0; i < L.I; ++i)
                    acc += L.W[r * (L.I + H) + i] * in[i];
                for (std::size_t j = 0; j < H; ++j)
                    acc += L.W[r * (L.I + H) + L.I + j] * L.h[j];
                v[r] = acc;
            }
            for (std::size_t j = 0; j < H; ++j)
            {
                // The four row blocks are input gate, forget gate, candidate and output gate. The
                // cell must be updated first, since h is computed from the new c.
                L.c[j] = sigmoid(v[H + j]) * L.c[j] + sigmoid(v[j]) * std::tanh(v[2 * H + j]);
                L.h[j] = sigmoid(v[3 * H + j]) * std::tanh(L.c[j]);
            }
            in = L.h;
        }
        double acc = hb;
        for (std::size_t j = 0; j < H; ++j)
            acc += hw[j] * in[j];
        y[t] = acc;
    }
    return dropFront(y, prewarm);
}
} // namespace namtest::ref
