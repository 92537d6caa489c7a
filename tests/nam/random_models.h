/*
 * Builds whole model documents in memory, drawing the weights from a generator started with a
 * given number, so a test can get the same model again. Each builder makes a config and one flat
 * weight list side by side, and modelObject wraps the two. Nothing in the list marks where a part
 * begins: its order and counts have to follow from the config, so a change to a shape needs the
 * matching change to the weights.
 */
#pragma once

// Model files with random weights, in the public format, for tests and benchmarks.

#include <random>
#include <vector>

#include <nlohmann/json.hpp>

namespace namtest
{
using json = nlohmann::json;

// One generator serves a whole model, so adding, removing or resizing an add() call changes the
// random values after it.
class RandomWeights
{
  public:
    explicit RandomWeights(unsigned start) : rng(start) {}
    // n values uniform in [-scale, scale], rounded to float like a trained file's.
    void add(json& list, std::size_t n, double scale)
    {
        std::uniform_real_distribution<double> d(-scale, scale);
        // Going through float keeps only what a float can hold: 0.1 is stored as about
        // 0.100000001.
        for (std::size_t i = 0; i < n; ++i)
            list.push_back(static_cast<double>(static_cast<float>(d(rng))));
    }
    // Draws nothing from the generator, so a fixed value does not shift the random ones that
    // follow.
    void addValue(json& list, double v) { list.push_back(static_cast<double>(static_cast<float>(v))); }

  private:
    std::mt19937 rng;
};

inline json modelObject(const char* architecture, json config, json weights, const char* version = "0.5.4")
{
    return json{{"version", version},          {"architecture", architecture},
                {"config", std::move(config)}, {"weights", std::move(weights)},
                {"sample_rate", 48000},        {"metadata", json::object()}};
}

// Our profiles' shape: "0.7.0", one layer array, C = B = 3, 23 layers, LeakyReLU, head kernel 16.
inline json profileShapeModel(unsigned start, double headScale = 0.3)
{
    // Kernels and dilations pair up by index and must stay equally long, 23 each. The two kernels
    // of 15 fall on dilations 1 and 13.
    const std::vector<int> kernels = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
    const std::vector<int> dilations = {1,   3,   7, 17, 41, 101, 239, 1,  3,  7,   17, 41,
                                        101, 239, 1, 13, 1,  3,   7,   17, 41, 101, 239};
    json film = {{"active", false}, {"groups", 1}, {"shift", true}};
    json layer = {{"input_size", 1},
                  {"condition_size", 1},
                  {"channels", 3},
                  {"bottleneck", 3},
                  {"kernel_sizes", kernels},
                  {"dilations", dilations},
                  {"activation", json::array()},
                  {"gating_mode", json::array()},
                  {"secondary_activation", json::array()},
                  {"groups_input", 1},
                  {"groups_input_mixin", 1},
                  {"layer1x1", {{"active", true}, {"groups", 1}}},
                  {"head1x1", {{"active", false}, {"groups", 1}, {"out_channels", 1}}},
                  {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}},
                  {"slimmable", nullptr}};
    for (const char* key :
         {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
          "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"})
        layer[key] = film;
    // These three lists need one entry per layer, so they are filled to the length of kernels.
    for (std::size_t i = 0; i < kernels.size(); ++i)
    {
        layer["activation"].push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
        layer["gating_mode"].push_back("none");
        layer["secondary_activation"].push_back(nullptr);
    }

    RandomWeights r(start);
    json w = json::array();
    r.add(w, 3, 1.0); // rechannel
    for (int k : kernels)
    {
        // 3 x 3 channels for each kernel step: 54 weights at kernel 6, 135 at 15. The scale
        // shrinks with the square root of the 3k inputs summed, which keeps outputs of similar
        // size.
        r.add(w, 9 * static_cast<std::size_t>(k), 1.0 / std::sqrt(3.0 * k)); // conv
        r.add(w, 3, 0.2);                                                    // conv bias
        r.add(w, 3, 0.5);                                                    // mixin
        r.add(w, 9, 0.4);                                                    // layer1x1
        r.add(w, 3, 0.1);                                                    // its bias
    }
    // Three channels into one output over a kernel of 16. The whole list comes to 3 + 1404 + 23 *
    // 18 + 48 + 1 + 1 = 1871 values.
    r.add(w, 48, 0.2); // head conv
    r.add(w, 1, 0.05); // head bias
    // The head scale closes the weight list and is also written in the config, both from the same
    // argument.
    r.addValue(w, headScale);

    json config = {{"layers", json::array({layer})}, {"head", nullptr}, {"head_scale", headScale}};
    json m = modelObject("WaveNet", config, w, "0.7.0");
    m["metadata"] = {{"loudness", -20.0}};
    return m;
}

// A 0.5-form WaveNet: several layer arrays (array k's head feeds array k+1's head sum).
struct ArrayShape
{
    // headSize should match the channels of the next array, as its head sum takes this head's
    // output: 8 into 8 in the standard model. Nothing here checks it.
    int channels, headSize, kernel;
    std::vector<int> dilations;
    bool gated, headBias;
    const char* activation;
};

inline json wavenet05Model(unsigned start, const std::vector<ArrayShape>& arrays, double headScale = 0.2)
{
    RandomWeights r(start);
    json layers = json::array(), w = json::array();
    int inputSize = 1;
    for (const auto& a : arrays)
    {
        layers.push_back({{"input_size", inputSize},
                          {"condition_size", 1},
                          {"head_size", a.headSize},
                          {"channels", a.channels},
                          {"kernel_size", a.kernel},
                          {"dilations", a.dilations},
                          {"activation", a.activation},
                          {"gated", a.gated},
                          {"head_bias", a.headBias}});
        // Gating doubles the convolution, its bias and the mixin, but not the 1x1 that follows:
        // with 8 channels and kernel 3, the convolution has 16 * 8 * 3 = 384 weights and the 1x1
        // keeps 64.
        const std::size_t C = static_cast<std::size_t>(a.channels), Z = a.gated ? 2 * C : C;
        r.add(w, C * static_cast<std::size_t>(inputSize), 1.0);
        for (std::size_t l = 0; l < a.dilations.size(); ++l)
        {
            r.add(w, Z * C * static_cast<std::size_t>(a.kernel), 1.0 / std::sqrt(double(C) * a.kernel));
            r.add(w, Z, 0.2);
            r.add(w, Z, 0.5);
            r.add(w, C * C, 1.0 / std::sqrt(double(C)));
            r.add(w, C, 0.1);
        }
        r.add(w, static_cast<std::size_t>(a.headSize) * C, 1.0 / std::sqrt(double(C)));
        if (a.headBias)
            r.add(w, static_cast<std::size_t>(a.headSize), 0.1);
        // The next array reads this one's channels, so in the standard model the second array's
        // input weights number 8 * 16 = 128.
        inputSize = a.channels;
    }
    // One scale for the whole model, after the last array rather than after each.
    r.addValue(w, headScale);
    return modelObject("WaveNet", {{"layers", layers}, {"head", nullptr}, {"head_scale", headScale}}, w);
}

// The widely used standard 0.5 model: 16 channels (head 8) then 8 channels (head 1), Tanh,
// kernel 3, dilations 1 .. 512 in each array; 13802 weights.
inline json standardWavenetModel(unsigned start)
{
    // The first array takes 10864 weights and the second 2937; the head scale makes 13802.
    const std::vector<int> d = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    return wavenet05Model(start, {{16, 8, 3, d, false, false, "Tanh"}, {8, 1, 3, d, false, true, "Tanh"}},
                          0.1);
}

inline json lstmModel(unsigned start, int layers, int hidden)
{
    RandomWeights r(start);
    json w = json::array();
    for (int l = 0; l < layers; ++l)
    {
        // The first layer sees the single input sample, later ones the hidden state of the layer
        // below. With hidden size 32 that gives 4 * 32 * 33 = 4224 weights, then 4 * 32 * 64 =
        // 8192.
        const std::size_t I = l == 0 ? 1 : static_cast<std::size_t>(hidden),
                          H = static_cast<std::size_t>(hidden);
        r.add(w, 4 * H * (I + H), 1.0 / std::sqrt(double(H)));
        r.add(w, 4 * H, 0.3);
        r.add(w, 2 * H, 0.2); // initial hidden and cell state
    }
    // One output weight per hidden unit, then the output bias.
    r.add(w, static_cast<std::size_t>(hidden), 0.5);
    r.add(w, 1, 0.05);
    return modelObject("LSTM", {{"num_layers", layers}, {"input_size", 1}, {"hidden_size", hidden}}, w);
}

inline json convnetModel(unsigned start, int channels, const std::vector<int>& dilations, bool batchnorm,
                         const char* activation)
{
    RandomWeights r(start);
    json w = json::array();
    const std::size_t C = static_cast<std::size_t>(channels);
    for (std::size_t b = 0; b < dilations.size(); ++b)
    {
        // The kernel is fixed at 2 and the first block reads one channel: at 16 channels, 32
        // weights and then 512 for each later block.
        r.add(w, C * (b == 0 ? 1 : C) * 2, 0.8);
        // With batchnorm the convolution has no bias of its own; the block carries 4C + 1
        // normalisation values instead, 65 at 16 channels.
        if (!batchnorm)
            r.add(w, C, 0.2);
        else
        {
            r.add(w, C, 0.2);                   // running mean
            // Set rather than drawn, since a random value could be negative and batchnorm takes a
            // square root of the variance. At 16 channels it runs from 0.5 to 2.0.
            for (std::size_t c = 0; c < C; ++c) // running variance, positive
                r.addValue(w, 0.5 + 0.1 * static_cast<double>(c));
            r.add(w, C, 1.0); // gamma
            r.add(w, C, 0.2); // beta
            r.addValue(w, 1e-5);
        }
    }
    r.add(w, C, 0.5);
    r.add(w, 1, 0.05);
    return modelObject("ConvNet",
                       {{"channels", channels},
                        {"dilations", dilations},
                        {"batchnorm", batchnorm},
                        {"activation", activation}},
                       w);
}

inline json linearModel(unsigned start, int taps, bool bias)
{
    RandomWeights r(start);
    json w = json::array();
    r.add(w, static_cast<std::size_t>(taps), 0.3);
    // The bias weight must be present exactly when the config says so: 600 taps give 601 values
    // with it.
    if (bias)
        r.add(w, 1, 0.1);
    return modelObject("Linear", {{"receptive_field", taps}, {"bias", bias}}, w);
}
} // namespace namtest
