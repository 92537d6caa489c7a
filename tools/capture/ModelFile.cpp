/*
 * Translates between a flat weight list and the runtime's model document, and plays such documents
 * to check or measure them. Checking and measuring both go through buildModel and runModel, so
 * they hear what the runtime produces, not the trainer's own arithmetic. Each run starts from a
 * newly built model, because playing changes a model's state.
 */
#include "ModelFile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <nam/get_dsp.h>

#include "Resample.h"

namespace capture
{
namespace
{
// The tiny addend keeps the logarithm finite: silence, or an empty vector, reads -300 dB.
double levelDb(const std::vector<float>& y)
{
    double sum = 0.0;
    for (const float v : y)
        sum += static_cast<double>(v) * v;
    return 10.0 * std::log10(sum / static_cast<double>(std::max<std::size_t>(1, y.size())) + 1e-30);
}
} // namespace

nlohmann::json modelDocument(const WaveNetShape& shape, const std::vector<float>& weights, double sampleRate,
                             const nlohmann::json& metadata)
{
    using nlohmann::json;
    if (weights.size() != shape.weightCount())
        throw std::invalid_argument("weight count does not match the shape");
    // The per-layer lists below need one entry for each layer, so they are all sized from this
    // count.
    const auto n = static_cast<std::size_t>(shape.layers());
    const json off = {{"active", false}, {"groups", 1}, {"shift", true}};
    json layer = {
        {"input_size", 1},
        {"condition_size", 1},
        {"channels", shape.channels},
        {"bottleneck", shape.channels},
        {"kernel_sizes", shape.kernels},
        {"dilations", shape.dilations},
        {"activation", json::array()},
        {"gating_mode", std::vector<std::string>(n, "none")},
        {"secondary_activation", std::vector<json>(n, nullptr)},
        {"groups_input", 1},
        {"groups_input_mixin", 1},
        {"layer1x1", {{"active", true}, {"groups", 1}}},
        {"head1x1", {{"active", false}, {"groups", 1}, {"out_channels", 1}}},
        {"head", {{"out_channels", 1}, {"kernel_size", shape.headKernel}, {"bias", true}}},
        {"slimmable", nullptr},
    };
    for (std::size_t i = 0; i < n; ++i)
        layer["activation"].push_back({{"type", "LeakyReLU"}, {"negative_slope", shape.slope}});
    for (const char* name :
         {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film",
          "activation_pre_film", "activation_post_film", "layer1x1_post_film", "head1x1_post_film"})
        layer[name] = off;
    // The last weight appears twice, at the end of the list and as head_scale, and the two have to
    // stay equal.
    return {
        {"version", "0.7.0"},
        {"architecture", "WaveNet"},
        {"config", {{"layers", json::array({layer})}, {"head", nullptr}, {"head_scale", weights.back()}}},
        {"weights", weights},
        {"sample_rate", sampleRate},
        {"metadata", metadata},
    };
}

std::unique_ptr<nam::DSP> buildModel(const nlohmann::json& document, int maxBlock)
{
    nam::DspLoadOptions options;
    // Without this, Reset would run the model in by itself; callers that want that call prewarm,
    // as measureLevels does.
    options.prewarmOnReset = false;
    options.maxBufferSize = maxBlock;
    auto model = nam::get_dsp(document, options);
    if (model == nullptr)
        throw std::runtime_error("the model could not be built");
    // A document without a rate is taken to be at 48 kHz.
    const double rate = document.value("sample_rate", 48000.0);
    model->Reset(rate, maxBlock);
    return model;
}

// The model keeps its state between blocks, so the split does not restart it: 9000 samples run as
// 4096, 4096 and 808. maxBlock should not exceed the size the model was built for.
std::vector<float> runModel(nam::DSP& model, const float* x, std::size_t n, int maxBlock)
{
    std::vector<float> y(n);
    std::vector<double> buffer(static_cast<std::size_t>(maxBlock));
    for (std::size_t pos = 0; pos < n; pos += static_cast<std::size_t>(maxBlock))
    {
        const int count =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(maxBlock), n - pos));
        std::copy_n(x + pos, count, buffer.begin());
        double* io = buffer.data();
        // One buffer serves as input and output, so each block is overwritten in place and copied
        // out before the next is loaded.
        model.process(&io, &io, count);
        for (int i = 0; i < count; ++i)
            y[pos + static_cast<std::size_t>(i)] = static_cast<float>(buffer[static_cast<std::size_t>(i)]);
    }
    return y;
}

std::vector<float> weightsOf(const nlohmann::json& document, const WaveNetShape& shape)
{
    const auto found = document.find("weights");
    if (found == document.end() || !found->is_array())
        throw std::runtime_error("the starting model has no weights");
    std::vector<float> weights;
    weights.reserve(found->size());
    for (const auto& w : *found)
    {
        if (!w.is_number())
            throw std::runtime_error("the starting model's weights are not all numbers");
        weights.push_back(w.get<float>());
    }
    // The cheap test comes first; it also has to pass before modelDocument will accept these
    // weights.
    if (weights.size() != shape.weightCount())
        throw std::runtime_error("the starting model has " + std::to_string(weights.size()) +
                                 " weights, the shape being trained " + std::to_string(shape.weightCount()) +
                                 " (--channels sets the shape)");

    // Same count, same network? Played side by side on the reference phrase, the file's model and
    // the shape holding its weights must agree.
    const double rate = document.value("sample_rate", 48000.0);
    const auto phrase = referencePhrase48k();
    // The temporary model lives until the end of the statement, long enough for the run.
    const auto a = runModel(*buildModel(document), phrase.data(), phrase.size());
    const auto b = runModel(*buildModel(modelDocument(shape, weights, rate)), phrase.data(), phrase.size());
    float largest = 0.0f, apart = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        largest = std::max(largest, std::abs(a[i]));
        apart = std::max(apart, std::abs(a[i] - b[i]));
    }
    // The tolerance follows the loudest output: a peak of 0.5 allows a difference of 5e-6. The
    // lower bound keeps it above zero when the output is silent.
    if (!(apart <= 1e-5f * std::max(largest, 1e-6f)))
        throw std::runtime_error("the starting model is another network than the one being trained");
    return weights;
}

// Plays the phrase at full level and again 18 dB lower, then compares the outputs. sampleRate only
// sets the rate of the phrase; the model takes its own from the document, so the two should agree.
LevelFigures measureLevels(const nlohmann::json& document, double sampleRate)
{
    constexpr double stepDb = 18.0;
    auto phrase = referencePhrase48k();
    if (std::abs(sampleRate - 48000.0) > 0.5)
        phrase = resample(phrase, 48000.0, sampleRate);
    const auto levelOf = [&](double scale)
    {
        std::vector<float> x(phrase.size());
        std::transform(phrase.begin(), phrase.end(), x.begin(),
                       [scale](float v) { return static_cast<float>(v * scale); });
        // A new model for each level keeps the loud pass from leaving its state to the quiet one.
        auto model = buildModel(document);
        model->prewarm(); // measured after silence, as the built-in profiles are
        return levelDb(runModel(*model, x.data(), x.size()));
    };
    LevelFigures f;
    f.loudness = levelOf(1.0);
    const double quiet = levelOf(std::pow(10.0, -stepDb / 20.0));
    // If the output also falls by 18 dB, gain is 0; if it falls by only 4.5 dB, gain is 0.75. A
    // fall of more than 18 dB would go negative and is held at 0.
    f.gain = std::clamp(1.0 - (f.loudness - quiet) / stepDb, 0.0, 1.0);
    return f;
}
} // namespace capture
