// The trainer's backward pass against central finite differences, one row per kind of weight,
// in double precision on a short network with the profile's layer kinds, with three channels (the
// profile's, which run on tiles of three rows) and four (the wider models' plain loops).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Loss.h"
#include "Trainer.h"
#include "WaveNetPass.h"

using namespace capture;

namespace
{
// The four dilated layers look back 5*1 + 14*3 + 5*7 + 2*2 = 86 samples, few enough to rerun the
// whole network for every weight tested. Kernels and dilations pair up by layer, so both lists
// must keep the same length.
WaveNetShape smallShape(int channels)
{
    WaveNetShape s;
    s.channels = channels;
    s.kernels = {6, 15, 6, 3};
    s.dilations = {1, 3, 7, 2};
    return s;
}

struct Problem
{
    // Members initialise in the order they are declared, not as listed here: shape, then layout,
    // then outputs, then inputLength, which reads shape and outputs. Moving a declaration would
    // read a member before it is set.
    explicit Problem(int channels = 3) : shape(smallShape(channels)), layout(shape)
    {
        // The initial weights come as floats and are widened to double. The fixed seeds here and
        // below give the same problem on each construction.
        const auto init = Trainer::initialWeights(shape, 7, 0.8f);
        w.assign(init.begin(), init.end());
        std::mt19937 rng(3);
        std::normal_distribution<double> n(0.0, 1.0);
        // A head as large as a trained one, so its gradient reaches every layer with some size.
        for (int i = 0; i < shape.channels * shape.headKernel; ++i)
            w[layout.head + static_cast<std::size_t>(i)] = 0.3 * n(rng);
        w[layout.headBias] = 0.05;
        for (int t = 0; t < inputLength; ++t)
            x.push_back(0.3 * std::sin(0.05 * t) + 0.2 * n(rng));
        for (int t = 0; t < outputs; ++t)
            y.push_back(0.5 * n(rng));
    }

    WaveNetShape shape;
    WeightLayout layout;
    int outputs = 300;
    // The first output needs a full receptive field of input and each later one needs one sample
    // more, so 300 outputs over a field of R samples take R + 299 inputs.
    int inputLength = outputs + shape.receptiveField() - 1;
    std::vector<double> w, x, y;

    // The loss as a function of the weights alone: x and y stay fixed and each call gets its own
    // scratch, so nothing carries over between the two sides of a difference. The output gradient
    // gy has to be supplied but is dropped.
    double loss(const std::vector<double>& weights) const
    {
        PassScratch<double> s(shape, inputLength);
        forward(s, weights.data(), x.data());
        std::vector<double> gy(static_cast<std::size_t>(outputs));
        return segmentLoss(s.y.data(), y.data(), outputs, gy.data());
    }

    // The order matters: forward fills the scratch, segmentLoss turns its output s.y into the loss
    // gradient gy, and backward takes that same scratch with the same weights. The result is
    // indexed like w.
    std::vector<double> gradient() const
    {
        PassScratch<double> s(shape, inputLength);
        forward(s, w.data(), x.data());
        std::vector<double> gy(static_cast<std::size_t>(outputs)), g(w.size(), 0.0);
        segmentLoss(s.y.data(), y.data(), outputs, gy.data());
        backward(s, w.data(), gy.data(), g.data());
        return g;
    }
};

struct Kind
{
    std::string name;
    // Gives positions in the flat weight vector, valid for both w and the gradient.
    std::function<std::vector<std::size_t>(const WeightLayout&, const WaveNetShape&)> indices;
};

// Consecutive indices from a start, the end excluded: span(10, 3) gives 10, 11, 12.
std::vector<std::size_t> span(std::size_t at, std::size_t n)
{
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back(at + i);
    return v;
}

// Every weight of each kind, in the first, a middle and the last layer.
std::vector<std::size_t> inLayers(const WaveNetShape& s,
                                  const std::function<std::vector<std::size_t>(int)>& f)
{
    std::vector<std::size_t> v;
    // With four layers this visits 0, 2 and 3. The shape needs at least three layers for index 2
    // to exist, and with exactly three, layer 2 would be visited twice.
    for (const int i : {0, 2, s.layers() - 1})
        for (const auto k : f(i))
            v.push_back(k);
    return v;
}
} // namespace

TEST(TrainerGradients, MatchFiniteDifferencesForEveryLayerKind)
{
    for (const int channels : {3, 4})
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const Problem p(channels);
        const auto g = p.gradient();
        const auto C = static_cast<std::size_t>(p.shape.channels);
        // The sizes follow the layout: with three channels, layer 2's kernel of 6 has 3*3*6 = 54
        // convolution weights and 3 biases. The lambdas hold C by reference, so the list must not
        // outlive this pass of the loop.
        const std::vector<Kind> kinds = {
            {"rechannel", [&](const WeightLayout& L, const WaveNetShape&) { return span(L.rechannel, C); }},
            {"dilated conv", [&](const WeightLayout& L, const WaveNetShape& s)
             { return inLayers(s, [&](int i) { return span(L.conv[i], C * C * s.kernels[i]); }); }},
            {"conv bias", [&](const WeightLayout& L, const WaveNetShape& s)
             { return inLayers(s, [&](int i) { return span(L.convBias[i], C); }); }},
            {"input mix-in", [&](const WeightLayout& L, const WaveNetShape& s)
             { return inLayers(s, [&](int i) { return span(L.mixin[i], C); }); }},
            // The last layer's 1x1 feeds only the unused residual output: its gradient must be zero.
            {"layer 1x1", [&](const WeightLayout& L, const WaveNetShape& s)
             { return inLayers(s, [&](int i) { return span(L.mix1x1[i], C * C); }); }},
            {"layer 1x1 bias", [&](const WeightLayout& L, const WaveNetShape& s)
             { return inLayers(s, [&](int i) { return span(L.bias1x1[i], C); }); }},
            {"head conv", [&](const WeightLayout& L, const WaveNetShape& s)
             { return span(L.head, C * static_cast<std::size_t>(s.headKernel)); }},
            {"head bias", [&](const WeightLayout& L, const WaveNetShape&) { return span(L.headBias, 1); }},
        };
        for (const auto& kind : kinds)
        {
            SCOPED_TRACE(kind.name);
            double largest = 0.0;
            for (const auto i : kind.indices(p.layout, p.shape))
            {
                // A leaky ReLU's kink crossed inside the difference spoils that one step size only: a
                // weight passes when one of three step sizes agrees.
                double numeric = 0.0;
                bool agrees = false;
                for (const double step : {1e-6, 3e-7, 3e-6})
                {
                    // The step grows with weights above 1 in size, so it isn't lost in their
                    // rounding: a weight of 0.3 moves by 1e-6, one of 2 by 2e-6.
                    const double h = step * std::max(1.0, std::abs(p.w[i]));
                    auto plus = p.w, minus = p.w;
                    plus[i] += h;
                    minus[i] -= h;
                    const double d = (p.loss(plus) - p.loss(minus)) / (2.0 * h);
                    // Must run before agrees is updated: numeric then ends as the first difference
                    // that agreed, or as the last one tried if none did, which is what the message
                    // prints.
                    if (!agrees)
                        numeric = d;
                    // Relative tolerance with a floor: a slope of 0.5 allows 5e-7, while a slope
                    // of zero still allows 1e-9 for rounding.
                    agrees = agrees || std::abs(g[i] - d) <= 1e-6 * std::max(1e-3, std::abs(d));
                }
                EXPECT_TRUE(agrees) << "weight " << i << ": backward " << g[i] << ", finite difference "
                                    << numeric;
                largest = std::max(largest, std::abs(numeric));
            }
            // Without this, a kind whose gradients were all near zero would pass on the
            // tolerance's floor alone.
            EXPECT_GT(largest, 1e-4) << "this kind's gradient is too small to tell anything";
        }
        EXPECT_EQ(g[p.layout.headScale], 0.0) << "the head scale is fixed";
    }
}

TEST(TrainerGradients, FloatPassesAgreeWithDouble)
{
    for (const int channels : {3, 4})
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const Problem p(channels);
        // The weights and signals are rounded to float first, so that rounding counts in the error
        // measured below as well.
        const std::vector<float> wf(p.w.begin(), p.w.end()), xf(p.x.begin(), p.x.end()),
            yf(p.y.begin(), p.y.end());
        PassScratch<float> s(p.shape, p.inputLength);
        forward(s, wf.data(), xf.data());
        std::vector<float> gy(static_cast<std::size_t>(p.outputs)), g(wf.size(), 0.0f);
        segmentLoss(s.y.data(), yf.data(), p.outputs, gy.data());
        backward(s, wf.data(), gy.data(), g.data());
        const auto gd = p.gradient();
        double err = 0.0, norm = 0.0;
        for (std::size_t i = 0; i < g.size(); ++i)
        {
            err += (g[i] - gd[i]) * (g[i] - gd[i]);
            norm += gd[i] * gd[i];
        }
        // The length of the difference vector relative to the whole gradient's, so tiny entries
        // need not agree one by one. A gradient of all zeros would give NaN here, and the
        // comparison would fail.
        EXPECT_LT(std::sqrt(err / norm), 1e-4);
    }
}
