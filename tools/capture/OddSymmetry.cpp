/*
 * Turns a network shape into two lists of weight indices, signed pairs and forced zeros. The
 * constructor does the index arithmetic once; tie here and project in the header only walk the
 * lists, so their vectors must follow the WeightLayout of that same shape.
 */
#include "OddSymmetry.h"

namespace capture
{
OddSymmetry::OddSymmetry(const WaveNetShape& shape)
{
    const auto C = static_cast<std::size_t>(shape.channels);
    // With 5 channels this is 4: channels 0 to 3 form two pairs and channel 4 is alone.
    const std::size_t paired = C - C % 2;
    // Valid only for paired channels: a lone channel 4 would give 5, past the end, so leads is
    // tested first.
    const auto partner = [](std::size_t c) { return c ^ 1u; };              // within a pair
    const auto odd = [&](std::size_t c) { return c < paired; };             // the residual channel's parity
    const auto leads = [&](std::size_t c) { return odd(c) && c % 2 == 0; }; // a pair's first
    const auto sign = [&](std::size_t c) { return odd(c) ? -1.0f : 1.0f; };
    const WeightLayout L(shape);

    for (std::size_t c = 0; c < C; ++c)
        if (!odd(c))
            zeros.push_back(L.rechannel + c);
    for (int i = 0; i < shape.layers(); ++i)
    {
        const auto K = static_cast<std::size_t>(shape.kernels[static_cast<std::size_t>(i)]);
        const auto conv = L.conv[static_cast<std::size_t>(i)];
        const auto mix1x1 = L.mix1x1[static_cast<std::size_t>(i)];
        for (std::size_t o = 0; o < C; ++o)
        {
            const bool firstOfPair = leads(o), lone = !odd(o);
            for (std::size_t in = 0; in < C; ++in)
                for (std::size_t j = 0; j < K; ++j)
                {
                    // Weights run by output, input, then tap. With C = 4 and K = 3, o = 2, in = 1,
                    // j = 0 is offset 27, tied to offset 39 with sign -1.
                    const std::size_t at = conv + (o * C + in) * K + j;
                    if (firstOfPair)
                        ties.push_back({at, conv + (partner(o) * C + in) * K + j, sign(in)});
                    else if (lone && odd(in))
                        zeros.push_back(at);
                }
            const std::size_t bias = L.convBias[static_cast<std::size_t>(i)] + o;
            const std::size_t mixin = L.mixin[static_cast<std::size_t>(i)] + o;
            if (firstOfPair)
            {
                ties.push_back({bias, bias + 1, 1.0f});
                ties.push_back({mixin, mixin + 1, -1.0f});
            }
            else if (lone)
                zeros.push_back(mixin);
        }
        // The 1x1 is residual channel (row) by layer channel (column).
        for (std::size_t r = 0; r < C; ++r)
        {
            for (std::size_t l = 0; l < C; ++l)
            {
                const std::size_t at = mix1x1 + r * C + l;
                // An odd row thus receives a * (z0 - z1), which changes sign when the pair swaps;
                // an even row receives a * (z0 + z1), which does not.
                if (leads(l))
                    ties.push_back({at, mix1x1 + r * C + partner(l), sign(r)});
                else if (!odd(l) && odd(r))
                    zeros.push_back(at);
            }
            // A constant cannot change sign with the input.
            if (odd(r))
                zeros.push_back(L.bias1x1[static_cast<std::size_t>(i)] + r);
        }
    }
    const auto H = static_cast<std::size_t>(shape.headKernel);
    for (std::size_t c = 0; c < C; ++c)
        for (std::size_t j = 0; j < H; ++j)
        {
            const std::size_t at = L.head + c * H + j;
            if (leads(c))
                ties.push_back({at, L.head + partner(c) * H + j, -1.0f});
            else if (!odd(c))
                zeros.push_back(at);
        }
    zeros.push_back(L.headBias);
}

void OddSymmetry::tie(float* w) const
{
    // The first entry must already hold its drawn value; whatever the second held is lost.
    for (const auto& t : ties)
        w[t.second] = t.sign * w[t.first];
    for (const auto z : zeros)
        w[z] = 0.0f;
}
} // namespace capture
