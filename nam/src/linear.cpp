/*
 * Runs an FIR filter with an optional constant offset over a mono stream. The configuration is
 * read into a shape, the shape splits the flat weight list into taps and bias, and the resulting
 * model convolves the input piece by piece in float, converting from and to the host's doubles at
 * the edges. Past input is carried between blocks in the row x, so a filter longer than a block
 * still finds its history. The memory estimate at the end reads the same shape and has to follow
 * the buffers allocated here.
 */
#include "nam/linear.h"

#include <algorithm>

#include "json_read.h"
#include "kernels/kernels.h"
#include "memory_estimate.h"
#include "signal_rows.h"

namespace nam::linear
{
namespace
{
// Buffers are sized for this block length until Reset or SetMaxBufferSize gives the real one.
constexpr int kDefaultMaxBlock = 64;

class Linear final : public DSP
{
  public:
    Linear(std::vector<float> taps, std::vector<float> bias, double rate)
        : DSP(1, 1, rate), kernelTaps(taps.rbegin(), taps.rend()), biasValue(std::move(bias)),
          k(kernels::table())
    {
        // Gives both rows storage straight away, so process has somewhere to work even before the
        // host states its block length.
        Linear::SetMaxBufferSize(kDefaultMaxBlock);
    }

    void SetMaxBufferSize(int maxBufferSize) override
    {
        DSP::SetMaxBufferSize(maxBufferSize);
        // The first sample of a block reaches back taps - 1 samples: with 4 taps it reads times -3
        // to 0, so three past samples are kept. The output row below is rewritten for every block
        // and needs no history.
        x.allocate(1, static_cast<int>(kernelTaps.size()) - 1, GetMaxBufferSize());
        y.allocate(1, 0, GetMaxBufferSize());
    }

    void process(double** input, double** output, int numFrames) override
    {
        for (int done = 0; done < numFrames;)
        {
            // A call longer than the rows is run in pieces: with room for 64 frames, 150 frames go
            // through as 64, 64 and 22.
            const int n = std::min(GetMaxBufferSize(), numFrames - done);
            x.beginBlock(n);
            float* xr = x.now();
            for (int t = 0; t < n; ++t)
                xr[t] = static_cast<float>(input[0][done + t]);
            kernels::ConvCall c;
            c.w = kernelTaps.data(); // reversed: the kernel's last tap reads the present sample
            c.bias = biasValue.empty() ? nullptr : biasValue.data();
            c.outRows = c.inRows = 1;
            c.kernel = static_cast<int>(kernelTaps.size());
            c.in = xr;
            c.out = y.now();
            c.n = n;
            k.f.conv(c);
            for (int t = 0; t < n; ++t)
                output[0][done + t] = y.now()[t];
            x.endBlock(n);
            done += n;
        }
    }

  private:
    std::vector<float> kernelTaps, biasValue;
    const kernels::Table& k;
    detail::SignalRows x, y;
};

struct Shape
{
    int receptiveField;
    bool bias;
};

Shape readShape(const nlohmann::json& config)
{
    const int r = detail::readInt(config, "receptive_field", "Linear config", 1, 1 << 20);
    const bool bias = detail::toBool(detail::require(config, "bias", "Linear config"), "Linear \"bias\"");
    return {r, bias};
}

class Config final : public ModelConfig
{
  public:
    explicit Config(Shape s) : receptiveField(s.receptiveField), bias(s.bias) {}
    std::unique_ptr<DSP> create(std::vector<float> weights, double sampleRate) override
    {
        detail::checkWeightCount("Linear", static_cast<std::size_t>(receptiveField) + (bias ? 1 : 0),
                                 weights.size());
        // The taps come first in the list and the bias last, so a receptive field of 4 with bias
        // needs 5 weights. Without bias the second take asks for nothing, and the empty vector
        // becomes a null bias pointer in process.
        detail::WeightReader r(weights);
        auto taps = r.take(static_cast<std::size_t>(receptiveField));
        auto b = r.take(bias ? 1 : 0);
        return std::make_unique<Linear>(std::move(taps), std::move(b), sampleRate);
    }

  private:
    int receptiveField;
    bool bias;
};
} // namespace

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double /*sampleRate*/)
{
    return std::make_unique<Config>(readShape(config));
}
} // namespace nam::linear

namespace nam::detail
{
std::size_t linearBytes(const nlohmann::json& config, int maxBlock)
{
    const auto shape = linear::readShape(config);
    const std::size_t taps = static_cast<std::size_t>(shape.receptiveField);
    // The taps as read and reversed, then the input and output rows resized for maxBlock.
    ResizePeak peak;
    // Each row is counted at both sizes because the constructor allocates for the default block
    // and SetMaxBufferSize allocates again. The row and history arguments must match the allocate
    // calls in Linear.
    peak.add(SignalRows::bytesFor(1, shape.receptiveField - 1, linear::kDefaultMaxBlock),
             SignalRows::bytesFor(1, shape.receptiveField - 1, maxBlock));
    peak.add(SignalRows::bytesFor(1, 0, linear::kDefaultMaxBlock), SignalRows::bytesFor(1, 0, maxBlock));
    const std::size_t bytes = addBytes(2 * taps * sizeof(float) + 4 * kBlockOverheadBytes, peak.bytes());
    return addBytes(bytes, kModelOverheadBytes); // no prewarm: nothing to settle
}
} // namespace nam::detail
