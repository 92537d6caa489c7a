/*
 * Runs a stack of LSTM layers over a mono stream, one sample at a time, and reduces the last
 * layer's hidden vector to one output sample with a weighted sum and an offset. The configuration
 * becomes a shape, which fixes how many weights are expected and how the flat list is cut into
 * layers and head. The hidden and cell vectors persist from sample to sample and across process
 * calls, until a restart puts back the initial values stored with the weights. The weight count,
 * the slicing in create and the memory estimate describe the same layout and have to change
 * together.
 */
#include "nam/lstm.h"

#include <algorithm>
#include <string>

#include "json_read.h"
#include "memory_estimate.h"
#include "nam/activations.h"

namespace nam::lstm
{
namespace
{
using activations::Activation;

struct Layer
{
    int inputs = 1;
    std::vector<float> w; // [4H][inputs + H], gate blocks i, f, g, o
    std::vector<float> b; // [4H]
    std::vector<float> h0, c0;
};

// Runs sample by sample in float; the state is tiny and recurrent, so there is no block to
// vectorise over.
class LSTM final : public DSP
{
  public:
    LSTM(int hiddenSize, std::vector<Layer> l, std::vector<float> hw, float hb, double rate)
        : DSP(1, 1, rate), H(hiddenSize), layers(std::move(l)), headW(std::move(hw)), headB(hb),
          tanhAct(Activation::Type::Tanh), sigmoidAct(Activation::Type::Sigmoid)
    {
        state.resize(layers.size());
        // One gate vector serves all layers in turn, which works because they share the hidden
        // size H.
        v.resize(static_cast<std::size_t>(4 * H));
        restart();
    }

    // Half a second of silence at the model's own rate (one sample when the rate is unknown).
    int GetPrewarmSamples() override
    {
        const double rate = GetExpectedSampleRate();
        // Written as a negation so that a NaN rate also takes this branch, along with zero and
        // negative ones.
        if (!(rate > 0.0))
            return 1;
        // At 48000 Hz this gives 24000 samples. The cap is applied while the value is still a
        // double, so a huge rate cannot overflow the conversion to int.
        return static_cast<int>(std::min(0.5 * rate, 1048576.0));
    }

    // Nothing here is sized by the block length, but the call still discards the running state, so
    // it interrupts the signal if made mid-stream.
    void SetMaxBufferSize(int maxBufferSize) override
    {
        DSP::SetMaxBufferSize(maxBufferSize);
        restart();
    }

    void process(double** input, double** output, int numFrames) override
    {
        for (int t = 0; t < numFrames; ++t)
            output[0][t] = step(static_cast<float>(input[0][t]));
    }

  private:
    struct State
    {
        std::vector<float> h, c;
    };

    // Copies the initial vectors instead of clearing to zero, because they are part of the
    // weights; the layers keep theirs for the next restart.
    void restart()
    {
        for (std::size_t l = 0; l < layers.size(); ++l)
            state[l] = {layers[l].h0, layers[l].c0};
    }

    // Advances every layer by one sample. The input pointer starts at the single sample x, which
    // suffices because the first layer has one input, and then moves to the hidden vector each
    // layer has just updated.
    float step(float x)
    {
        const float* in = &x;
        for (std::size_t l = 0; l < layers.size(); ++l)
        {
            const Layer& layer = layers[l];
            State& s = state[l];
            const int cols = layer.inputs + H;
            // All 4H gate sums are finished before any state changes, since each row reads the
            // whole hidden vector of the previous sample. Updating h inside this loop would mix
            // old and new values.
            for (int r = 0; r < 4 * H; ++r)
            {
                const float* row = layer.w.data() + static_cast<std::size_t>(r) * cols;
                float acc = layer.b[r];
                for (int i = 0; i < layer.inputs; ++i)
                    acc += row[i] * in[i];
                for (int j = 0; j < H; ++j)
                    acc += row[layer.inputs + j] * s.h[j];
                v[r] = acc;
            }
            for (int j = 0; j < H; ++j)
            {
                const float ig = sigmoidAct.apply(v[j]);
                const float fg = sigmoidAct.apply(v[H + j]);
                const float gg = tanhAct.apply(v[2 * H + j]);
                const float og = sigmoidAct.apply(v[3 * H + j]);
                // The cell must be updated before the next line, which derives the hidden value
                // from the new cell. The forget gate scales the old cell and the input gate scales
                // the candidate.
                s.c[j] = fg * s.c[j] + ig * gg;
                s.h[j] = og * tanhAct.apply(s.c[j]);
            }
            in = s.h.data();
        }
        // The pointer now refers to the last layer's H hidden values. This relies on there being
        // at least one layer; otherwise it would still point at the lone input sample.
        float y = headB;
        for (int j = 0; j < H; ++j)
            y += headW[j] * in[j];
        return y;
    }

    int H;
    std::vector<Layer> layers;
    std::vector<float> headW;
    float headB;
    Activation tanhAct, sigmoidAct;
    std::vector<State> state;
    std::vector<float> v;
};

struct Shape
{
    int numLayers, inputSize, hiddenSize;

    // Each layer holds 4H rows of I + H weights, 4H biases and 2H initial state values; the head
    // adds H + 1. One layer with one input and H = 2 gives 24 + 8 + 4 + 3 = 39.
    std::size_t weightCount() const
    {
        const std::size_t H = static_cast<std::size_t>(hiddenSize);
        std::size_t n = H + 1;
        for (int l = 0; l < numLayers; ++l)
        {
            const std::size_t I = l == 0 ? static_cast<std::size_t>(inputSize) : H;
            n += 4 * H * (I + H) + 4 * H + 2 * H;
        }
        return n;
    }
};

Shape readShape(const nlohmann::json& config)
{
    const std::string where = "LSTM config";
    const int layers = detail::readInt(config, "num_layers", where, 1, 64);
    const int inputs = detail::readInt(config, "input_size", where, 1, 1);
    const int hidden = detail::readInt(config, "hidden_size", where, 1, 1024);
    return {layers, inputs, hidden};
}

class Config final : public ModelConfig
{
  public:
    explicit Config(Shape s) : numLayers(s.numLayers), inputSize(s.inputSize), hiddenSize(s.hiddenSize) {}

    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) override
    {
        const std::size_t H = static_cast<std::size_t>(hiddenSize);
        detail::checkWeightCount("LSTM", Shape{numLayers, inputSize, hiddenSize}.weightCount(),
                                 weights.size());

        // The reader hands out weights in sequence, so the order of the takes is the file layout:
        // matrix, biases, initial hidden and initial cell for each layer, then the head weights
        // and its offset.
        detail::WeightReader r(weights);
        std::vector<Layer> layers;
        for (int l = 0; l < numLayers; ++l)
        {
            Layer layer;
            layer.inputs = l == 0 ? inputSize : hiddenSize;
            layer.w = r.take(4 * H * (static_cast<std::size_t>(layer.inputs) + H));
            layer.b = r.take(4 * H);
            layer.h0 = r.take(H);
            layer.c0 = r.take(H);
            layers.push_back(std::move(layer));
        }
        auto headW = r.take(H);
        const float headB = r.one();
        return std::make_unique<LSTM>(hiddenSize, std::move(layers), std::move(headW), headB, sampleRate);
    }

  private:
    int numLayers, inputSize, hiddenSize;
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    return std::make_unique<Config>(readShape(config));
}
} // namespace nam::lstm

namespace nam::detail
{
std::size_t lstmBytes(const nlohmann::json& config, int maxBlock)
{
    const auto shape = lstm::readShape(config);
    const std::size_t H = static_cast<std::size_t>(shape.hiddenSize);
    const std::size_t L = static_cast<std::size_t>(shape.numLayers);
    // The weights taken from the flat list; per layer its state, one more while the state is
    // restarted, the layer records as their list grows; the gate vector.
    std::size_t bytes = shape.weightCount() * sizeof(float);
    bytes += L * (2 * H * sizeof(float) + 3 * sizeof(lstm::Layer) + 2 * sizeof(std::vector<float>) +
                  8 * kBlockOverheadBytes);
    // The first term is the temporary state built in restart, needed for only one layer at a time;
    // the second is the shared gate vector v.
    bytes += 2 * H * sizeof(float) + 4 * H * sizeof(float) + 4 * kBlockOverheadBytes;
    return bytes + prewarmBytes(maxBlock) + kModelOverheadBytes;
}
} // namespace nam::detail
