#pragma once

#include <cstddef>
#include <vector>

namespace capture
{
// The network the trainer fits: one WaveNet layer array with channels == bottleneck, LeakyReLU
// layers with an input mix-in and a 1x1 back into the residual path, and a 16-tap head whose
// output is multiplied by a fixed head scale.
struct WaveNetShape
{
    int channels = 3;
    std::vector<int> kernels;
    std::vector<int> dilations;
    int headKernel = 16;
    float slope = 0.01f;

    // The built-in profiles' shape: 3 channels, 23 layers, 1871 weights.
    static WaveNetShape profile();
    // The same layers with more channels: more weights, more cost per sample.
    static WaveNetShape wider(int channels);

    int layers() const { return static_cast<int>(kernels.size()); }
    // Input samples that one output sample depends on (its own included).
    int receptiveField() const;
    std::size_t weightCount() const;
    // Multiply-adds per sample when the model plays.
    std::size_t multiplyAddsPerSample() const;
};

// Where each tensor starts in the flat weight list, in the model file's order.
struct WeightLayout
{
    std::size_t rechannel = 0;
    std::vector<std::size_t> conv, convBias, mixin, mix1x1, bias1x1;
    std::size_t head = 0, headBias = 0, headScale = 0, count = 0;

    explicit WeightLayout(const WaveNetShape& shape);
};
} // namespace capture
