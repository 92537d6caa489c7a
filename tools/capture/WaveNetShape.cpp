/*
 * Holds the fixed layer list and derives from it the receptive field, the cost per sample and the
 * place of each tensor in the flat weight list. The layout's running position gives each offset
 * and finally the total, which is why weightCount simply builds a layout.
 */
#include "WaveNetShape.h"

namespace capture
{
WaveNetShape WaveNetShape::profile()
{
    return wider(3);
}

WaveNetShape WaveNetShape::wider(int channels)
{
    WaveNetShape s;
    s.channels = channels;
    // Kernels and dilations pair up by index, and layers() counts only kernels, so both lists must
    // stay equally long.
    s.kernels = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
    s.dilations = {1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239};
    return s;
}

int WaveNetShape::receptiveField() const
{
    // The profile's layers add 6331 to the head's 16, giving 6347.
    int r = 1 + headKernel - 1;
    for (int i = 0; i < layers(); ++i)
        r += dilations[i] * (kernels[i] - 1);
    return r;
}

std::size_t WaveNetShape::weightCount() const
{
    return WeightLayout(*this).count;
}

std::size_t WaveNetShape::multiplyAddsPerSample() const
{
    const std::size_t c = static_cast<std::size_t>(channels);
    std::size_t n = c; // rechannel
    for (const int k : kernels)
        n += c * c * static_cast<std::size_t>(k) + c + c * c;
    return n + c * static_cast<std::size_t>(headKernel);
}

WeightLayout::WeightLayout(const WaveNetShape& shape)
{
    const std::size_t c = static_cast<std::size_t>(shape.channels);
    std::size_t pos = 0;
    rechannel = pos;
    pos += c;
    for (const int k : shape.kernels)
    {
        conv.push_back(pos);
        pos += c * c * static_cast<std::size_t>(k);
        convBias.push_back(pos);
        pos += c;
        mixin.push_back(pos);
        pos += c;
        // The last layer gets these slots as well, though the forward pass skips its 1x1.
        mix1x1.push_back(pos);
        pos += c * c;
        bias1x1.push_back(pos);
        pos += c;
    }
    head = pos;
    pos += c * static_cast<std::size_t>(shape.headKernel);
    headBias = pos;
    pos += 1;
    headScale = pos;
    count = pos + 1;
}
} // namespace capture
