/*
 * Runs a mono signal through a stack of dilated two-tap convolutions, each followed by an optional
 * batchnorm and an activation, and mixes the last block's channels into one output. The config
 * becomes a Shape, Config::create cuts the flat weight list into blocks by that shape, and ConvNet
 * processes the audio in chunks that fit its buffers. The weight layout is encoded both in
 * Shape::weightCount and in create, and the buffer layout both in SetMaxBufferSize and in
 * convnetBytes, so each pair must change together.
 */
#include "nam/convnet.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "activation_rows.h"
#include "json_read.h"
#include "kernels/kernels.h"
#include "memory_estimate.h"
#include "signal_rows.h"

namespace nam::convnet
{
namespace
{
using detail::fail;

// Buffers are sized for this block length until Reset or SetMaxBufferSize gives the real one.
constexpr int kDefaultMaxBlock = 64;

// Either bias or the bnScale and bnShift pair is filled, never both. runBlock uses their emptiness
// as the switch, so no separate batchnorm flag is stored.
struct Block
{
    int dilation = 1;
    int inRows = 1;
    std::vector<float> conv, bias;       // bias empty with batchnorm
    std::vector<float> bnScale, bnShift; // batchnorm folded to scale and shift, empty without
};

class ConvNet final : public DSP
{
  public:
    ConvNet(int c, std::vector<Block> b, activations::Activation a, std::vector<float> hw, float hb,
            double rate)
        : DSP(1, 1, rate), channels(c), blocks(std::move(b)), act(a), headW(std::move(hw)), headB{hb},
          k(kernels::table())
    {
        // Sizes the buffers at once, so process has rows to work in even when no Reset or
        // SetMaxBufferSize came first.
        ConvNet::SetMaxBufferSize(kDefaultMaxBlock);
    }

    // The receptive field: each two-tap convolution reaches its dilation further back, plus the
    // current sample. Dilations 1, 2, 4 and 8 give 16.
    int GetPrewarmSamples() override
    {
        int total = 1;
        for (const auto& b : blocks)
            total += b.dilation;
        return total;
    }

    // An input row keeps as many past samples as its block's dilation, the furthest its second tap
    // reaches. The last output and the mixed row need no history, as they are read only within the
    // same block.
    void SetMaxBufferSize(int maxBufferSize) override
    {
        DSP::SetMaxBufferSize(maxBufferSize);
        const int cap = GetMaxBufferSize();
        inputs.resize(blocks.size());
        for (std::size_t b = 0; b < blocks.size(); ++b)
            inputs[b].allocate(blocks[b].inRows, blocks[b].dilation, cap);
        last.allocate(channels, 0, cap);
        y.allocate(1, 0, cap);
    }

    // Splits calls longer than the buffers: with room for 64 frames, 150 frames run as 64, 64 and
    // 22. History kept in the input rows joins the chunks, and a count of zero does nothing.
    void process(double** input, double** output, int numFrames) override
    {
        for (int done = 0; done < numFrames;)
        {
            const int n = std::min(GetMaxBufferSize(), numFrames - done);
            runBlock(input[0] + done, output[0] + done, n);
            done += n;
        }
    }

  private:
    // Needs n no larger than the buffer size. beginBlock runs on all input rows before any is
    // written, and endBlock only after the last convolution has read them, because each block
    // writes straight into the rows the next one reads.
    void runBlock(const double* in, double* out, int n)
    {
        for (auto& rows : inputs)
            rows.beginBlock(n);
        float* xr = inputs[0].now();
        for (int t = 0; t < n; ++t)
            xr[t] = static_cast<float>(in[t]);

        for (std::size_t b = 0; b < blocks.size(); ++b)
        {
            const Block& blk = blocks[b];
            detail::SignalRows& dest = b + 1 < blocks.size() ? inputs[b + 1] : last;
            kernels::ConvCall c;
            c.w = blk.conv.data();
            // With batchnorm there is no bias, and the folded shift does its work after the
            // convolution.
            c.bias = blk.bias.empty() ? nullptr : blk.bias.data();
            c.outRows = channels;
            c.inRows = blk.inRows;
            c.kernel = 2;
            c.dilation = blk.dilation;
            c.in = inputs[b].now();
            c.inStride = inputs[b].rowStride();
            c.out = dest.now();
            c.outStride = dest.rowStride();
            c.n = n;
            k.f.conv(c);
            for (int ch = 0; ch < channels; ++ch)
            {
                // Batchnorm comes before the activation; swapping them would give a different
                // model.
                if (!blk.bnScale.empty())
                    k.f.affine(dest.now(ch), blk.bnScale[ch], blk.bnShift[ch], n);
                detail::activateRow(k.f, act, dest.now(ch), n, ch);
            }
        }

        // The head has one weight per channel and so a single tap, which is why it sets no
        // dilation and needs no history.
        kernels::ConvCall h;
        h.w = headW.data();
        h.bias = headB;
        h.outRows = 1;
        h.inRows = channels;
        h.in = last.now();
        h.inStride = last.rowStride();
        h.out = y.now();
        h.n = n;
        k.f.conv(h);
        for (int t = 0; t < n; ++t)
            out[t] = y.now()[t];

        for (auto& rows : inputs)
            rows.endBlock(n);
    }

    int channels;
    std::vector<Block> blocks;
    activations::Activation act;
    std::vector<float> headW;
    // An array of one, so that it can be passed where the kernel call expects a pointer to biases.
    float headB[1];
    // Bound when the model is built, so choosing another kernel set later does not change this
    // instance.
    const kernels::Table& k;
    std::vector<detail::SignalRows> inputs;
    detail::SignalRows last, y;
};

struct Shape
{
    int channels;
    std::vector<int> dilations;
    bool batchnorm;
    activations::Activation act;

    // Must count exactly what Config::create takes. With 2 channels, two blocks and batchnorm: 3
    // for the head, 4 + 9 for the first block with its single input row, 8 + 9 for the second, 33
    // in all. The + 1 is the block's eps.
    std::size_t weightCount() const
    {
        const std::size_t C = static_cast<std::size_t>(channels);
        std::size_t n = C + 1;
        for (std::size_t b = 0; b < dilations.size(); ++b)
            n += C * (b == 0 ? 1 : C) * 2 + (batchnorm ? 4 * C + 1 : C);
        return n;
    }
};

Shape readShape(const nlohmann::json& config)
{
    const std::string where = "ConvNet config";
    const int channels = detail::readInt(config, "channels", where, 1, 1024);
    auto dilations =
        detail::toIntList(detail::require(config, "dilations", where), "ConvNet \"dilations\"", 1, 1 << 16);
    if (dilations.empty() || dilations.size() > 256)
        fail("ConvNet \"dilations\" must list 1 to 256 blocks");
    // Bounds the memory the history rows take: 16 channels with dilations 1, 2 and 4 keep 1 + 32 +
    // 64 = 97 values. The sum is 64-bit because the limits above allow up to 2^34.
    long long history = 0;
    for (std::size_t b = 0; b < dilations.size(); ++b)
        history += static_cast<long long>(b == 0 ? 1 : channels) * dilations[b];
    if (history > (1 << 22))
        fail("ConvNet: the blocks would keep " + std::to_string(history) + " past values, too many");
    const bool bn = detail::toBool(detail::require(config, "batchnorm", where), "ConvNet \"batchnorm\"");
    auto act = activations::Activation::parse(detail::require(config, "activation", where));
    return {channels, std::move(dilations), bn, act};
}

class Config final : public ModelConfig
{
  public:
    explicit Config(Shape s) : shape(std::move(s)) {}

    // The order of the take calls is the file's weight order: per block the convolution, then bias
    // or the batchnorm vectors, and the head at the end. Checking the total first means a wrong
    // count is reported as such and not as weights ending early.
    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) override
    {
        const std::size_t C = static_cast<std::size_t>(shape.channels);
        detail::checkWeightCount("ConvNet", shape.weightCount(), weights.size());

        detail::WeightReader r(weights);
        std::vector<Block> blocks;
        for (std::size_t b = 0; b < shape.dilations.size(); ++b)
        {
            Block blk;
            blk.dilation = shape.dilations[b];
            blk.inRows = b == 0 ? 1 : shape.channels;
            blk.conv = r.take(C * static_cast<std::size_t>(blk.inRows) * 2);
            if (!shape.batchnorm)
                blk.bias = r.take(C);
            else
            {
                // Declarators are initialised left to right, so their order here decides which
                // weights each vector gets.
                const auto mean = r.take(C), var = r.take(C), gamma = r.take(C), beta = r.take(C);
                const double eps = r.one();
                for (std::size_t c = 0; c < C; ++c)
                {
                    const double v = static_cast<double>(var[c]) + eps;
                    // The negated test also rejects NaN, which v <= 0 would let through.
                    if (!(v > 0.0))
                        fail("ConvNet: batchnorm running_var + eps must be positive");
                    // Folds gamma * (x - mean) / sqrt(v) + beta into x * scale + shift. With v 4,
                    // gamma 2, mean 3 and beta 1, scale is 1 and shift is -2, so x = 5 gives 3
                    // either way. The arithmetic stays in double until the results are stored.
                    const double scale = gamma[c] / std::sqrt(v);
                    blk.bnScale.push_back(static_cast<float>(scale));
                    blk.bnShift.push_back(static_cast<float>(beta[c] - mean[c] * scale));
                }
            }
            blocks.push_back(std::move(blk));
        }
        auto headW = r.take(C);
        const float headB = r.one();
        return std::make_unique<ConvNet>(shape.channels, std::move(blocks), shape.act, std::move(headW),
                                         headB, sampleRate);
    }

  private:
    Shape shape;
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    return std::make_unique<Config>(readShape(config));
}
} // namespace nam::convnet

namespace nam::detail
{
// Reads the config through readShape, so a bad config throws here just as it would when loading.
std::size_t convnetBytes(const nlohmann::json& config, int maxBlock)
{
    const auto shape = convnet::readShape(config);
    const std::size_t blocks = shape.dilations.size();
    // The weights taken from the flat list, and the batchnorm vectors read and folded per block.
    std::size_t bytes = shape.weightCount() * sizeof(float) +
                        blocks * (16 * static_cast<std::size_t>(shape.channels) * sizeof(float) +
                                  8 * kBlockOverheadBytes + 3 * sizeof(convnet::Block));
    bytes += static_cast<std::size_t>(shape.act.slopeCount()) * sizeof(float) * 2;
    // Each block's input rows, the last block's output and the output row, resized for maxBlock.
    ResizePeak peak;
    // Each row set is counted at two sizes, because the constructor allocates for the default
    // block and a later call resizes for maxBlock. The calls below follow the allocations in
    // SetMaxBufferSize.
    const auto rows = [&](int count, int history)
    {
        peak.add(SignalRows::bytesFor(count, history, convnet::kDefaultMaxBlock),
                 SignalRows::bytesFor(count, history, maxBlock));
    };
    for (std::size_t b = 0; b < blocks; ++b)
        rows(b == 0 ? 1 : shape.channels, shape.dilations[b]);
    rows(shape.channels, 0);
    rows(1, 0);
    bytes = addBytes(bytes, peak.bytes() + blocks * sizeof(SignalRows));
    return addBytes(bytes, prewarmBytes(maxBlock) + kModelOverheadBytes);
}
} // namespace nam::detail
