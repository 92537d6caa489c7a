/*
 * Reads a WaveNet config into a checked topology, then uses that topology to size, split and cut
 * down the weights. Parsing validates each layer array alone, then the links between neighbours
 * and the total history, and fails on settings the models can't run. Unpacking walks the flat
 * weight list in the order the count formula assumes, so the two must change together. Slicing
 * works on an already unpacked set: it first settles the reduced widths of all arrays, then copies
 * the leading part of each tensor, using the full widths as strides.
 */
#include "wavenet/topology.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "json_read.h"
#include "memory_estimate.h"

namespace nam::wavenet::detail
{
using nam::detail::fail;
using nam::detail::optional;
using nam::detail::readInt;
using nam::detail::require;
using nam::detail::toBool;
using nam::detail::toInt;
using nam::detail::toIntList;
using json = nlohmann::json;

namespace
{
// Limits that keep a hostile file from asking for absurd buffers; real models sit far below.
constexpr int kMaxChannels = 1024;
constexpr int kMaxKernel = 1024;
constexpr int kMaxDilation = 1 << 16;
constexpr int kMaxLayers = 1024;
// Also keeps the int cast in prewarmSamples in range: this limit is 4,194,304, and 64 arrays with
// the largest head kernel add at most 64 x 1023 = 65,472.
constexpr long long kMaxReach = 1 << 22;
constexpr long long kMaxHistory = 1 << 22; // channels x reach, summed over layers

// Blocks under these keys are accepted while inactive and refused once active.
constexpr const char* kFilmKeys[] = {"conv_pre_film",         "conv_post_film",      "input_mixin_pre_film",
                                     "input_mixin_post_film", "activation_pre_film", "activation_post_film",
                                     "layer1x1_post_film",    "head1x1_post_film"};

// A per-layer setting given either once for the whole array or as a list with one entry per layer.
std::vector<const json*> perLayer(const json& value, std::size_t layers, const std::string& what)
{
    // The pointers refer into value, which must outlive the result. A setting given once yields
    // the same pointer for each layer, and parseArray compares neighbouring pointers to avoid
    // parsing it again.
    std::vector<const json*> out;
    if (value.is_array())
    {
        if (value.size() != layers)
            fail(what + " lists " + std::to_string(value.size()) + " entries for " + std::to_string(layers) +
                 " layers");
        for (const auto& v : value)
            out.push_back(&v);
    }
    else
        out.assign(layers, &value);
    return out;
}

void requireGroupsOne(const json& a, const char* key, const std::string& where)
{
    // A missing key passes, as does an explicit 1.
    if (const auto* g = optional(a, key))
        if (toInt(*g, where + " \"" + key + "\"", 1, kMaxChannels) != 1)
            fail(where + ": grouped convolutions (\"" + key + "\" = " + nam::detail::describe(*g) +
                 ") are not supported");
}

bool isActive(const json& block, const std::string& what)
{
    if (!block.is_object())
        fail(what + " must be an object");
    const auto* active = optional(block, "active");
    // A block without "active" counts as inactive.
    return active != nullptr && toBool(*active, what + " \"active\"");
}

LayerArray parseArray(const json& a, const std::string& where)
{
    if (!a.is_object())
        fail(where + " must be an object");
    LayerArray arr;
    arr.inputSize = readInt(a, "input_size", where, 1, kMaxChannels);
    arr.conditionSize = readInt(a, "condition_size", where, 1, kMaxChannels);
    arr.channels = readInt(a, "channels", where, 1, kMaxChannels);
    // The bottleneck is as wide as the array unless the config sets it.
    arr.bottleneck = arr.channels;
    if (const auto* b = optional(a, "bottleneck"))
        arr.bottleneck = toInt(*b, where + " \"bottleneck\"", 1, kMaxChannels);

    const auto dilations =
        toIntList(require(a, "dilations", where), where + " \"dilations\"", 1, kMaxDilation);
    if (dilations.empty() || dilations.size() > static_cast<std::size_t>(kMaxLayers))
        fail(where + " \"dilations\" must list 1 to " + std::to_string(kMaxLayers) + " layers");
    // The dilation list fixes the number of layers; every other per-layer list is checked against
    // this count.
    const std::size_t count = dilations.size();

    std::vector<int> kernels;
    // "kernel_sizes" wins when present, and "kernel_size" is then not read at all.
    if (const auto* ks = optional(a, "kernel_sizes"))
    {
        kernels = toIntList(*ks, where + " \"kernel_sizes\"", 1, kMaxKernel);
        if (kernels.size() != count)
            fail(where + " \"kernel_sizes\" lists " + std::to_string(kernels.size()) + " entries for " +
                 std::to_string(count) + " layers");
    }
    else
        kernels.assign(count, readInt(a, "kernel_size", where, 1, kMaxKernel));

    const auto acts = perLayer(require(a, "activation", where), count, where + " \"activation\"");

    std::vector<bool> gated(count, false);
    // "gating_mode" takes precedence over the older "gated" flag, which is read only in its
    // absence.
    if (const auto* gm = optional(a, "gating_mode"))
    {
        const auto modes = perLayer(*gm, count, where + " \"gating_mode\"");
        for (std::size_t i = 0; i < count; ++i)
        {
            if (!modes[i]->is_string())
                fail(where + " \"gating_mode\" entries must be strings");
            const auto& mode = modes[i]->get_ref<const std::string&>();
            if (mode == "gated")
                gated[i] = true;
            else if (mode != "none")
                fail(where + ": gating mode \"" + nam::detail::shortText(mode) + "\" is not supported");
        }
    }
    else if (const auto* g = optional(a, "gated"))
        gated.assign(count, toBool(*g, where + " \"gated\""));

    // Sigmoid on a gated layer is the one secondary activation accepted. A null entry means none
    // was given and passes for any layer.
    if (const auto* sec = optional(a, "secondary_activation"))
    {
        const auto secs = perLayer(*sec, count, where + " \"secondary_activation\"");
        for (std::size_t i = 0; i < count; ++i)
        {
            if (secs[i]->is_null())
                continue;
            // A setting given once for the array is read once, however many layers it covers.
            const bool sigmoid =
                (i > 0 && secs[i] == secs[i - 1]) ||
                activations::Activation::parse(*secs[i]).type() == activations::Activation::Type::Sigmoid;
            if (!gated[i] || !sigmoid)
                fail(where + ": secondary_activation " + nam::detail::describe(*secs[i]) +
                     " is not supported");
        }
    }

    requireGroupsOne(a, "groups_input", where);
    requireGroupsOne(a, "groups_input_mixin", where);
    if (const auto* l1 = optional(a, "layer1x1"))
    {
        // Tests for "active" explicitly because isActive reads a missing flag as false, which
        // would reject a layer1x1 block that merely leaves it out.
        if (l1->is_object() && l1->contains("active") && !isActive(*l1, where + " \"layer1x1\""))
            fail(where + ": an inactive layer1x1 is not supported");
        requireGroupsOne(*l1, "groups", where + " \"layer1x1\"");
    }
    if (const auto* h1 = optional(a, "head1x1"))
        if (isActive(*h1, where + " \"head1x1\""))
            fail(where + ": head1x1 is not supported");
    for (const char* key : kFilmKeys)
        if (const auto* film = optional(a, key))
            if (isActive(*film, where + " \"" + key + "\""))
                fail(where + ": FiLM (\"" + key + "\") is not supported");

    // The object form carries its own kernel size; the flat "head_size" form has none and means a
    // kernel of 1.
    if (const auto* head = optional(a, "head"))
    {
        const std::string hw = where + " \"head\"";
        arr.headOut = readInt(*head, "out_channels", hw, 1, kMaxChannels);
        arr.headKernel = readInt(*head, "kernel_size", hw, 1, kMaxKernel);
        arr.headBias = toBool(require(*head, "bias", hw), hw + " \"bias\"");
    }
    else
    {
        arr.headOut = readInt(a, "head_size", where, 1, kMaxChannels);
        arr.headKernel = 1;
        arr.headBias = toBool(require(a, "head_bias", where), where + " \"head_bias\"");
    }

    arr.layers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        Layer l;
        l.kernel = kernels[i];
        l.dilation = dilations[i];
        // Parsed once when given once: the copies share a PReLU's slope list.
        l.act = i > 0 && acts[i] == acts[i - 1] ? arr.layers.back().act
                                                : activations::Activation::parse(*acts[i]);
        l.gated = gated[i];
        arr.layers.push_back(l);
    }

    if (const auto* slim = optional(a, "slimmable"))
    {
        const std::string sw = where + " \"slimmable\"";
        const auto& method = require(*slim, "method", sw);
        if (!method.is_string() || method.get_ref<const std::string&>() != "slice_channels_uniform")
            fail(sw + ": method " + nam::detail::describe(method) + " is not supported");
        // Gating is refused here because it doubles the convolution rows, as convRows shows, while
        // slice keeps a single run of leading rows.
        if (std::any_of(gated.begin(), gated.end(), [](bool g) { return g; }))
            fail(sw + ": slimming gated layers is not supported");
        const json* allowed = nullptr;
        if (const auto* kwargs = optional(*slim, "kwargs"))
            allowed = optional(*kwargs, "allowed_channels");
        // Without a list, each width from 1 up to the full channel count is allowed.
        if (allowed != nullptr)
            arr.slimChannels = toIntList(*allowed, sw + " \"allowed_channels\"", 1, arr.channels);
        else
            for (int c = 1; c <= arr.channels; ++c)
                arr.slimChannels.push_back(c);
        const auto& allowedList = arr.slimChannels;
        // slice picks by position and treats the last entry as full size, so the order and the
        // final value matter. For 8 channels {2, 4, 8} passes, while {2, 4, 4, 8} and {2, 4} fail.
        if (allowedList.empty() || allowedList.back() != arr.channels ||
            std::adjacent_find(allowedList.begin(), allowedList.end(), [](int a, int b) { return b <= a; }) !=
                allowedList.end())
            fail(sw + ": \"allowed_channels\" must ascend strictly and end at the channel count " +
                 std::to_string(arr.channels));
    }
    return arr;
}
} // namespace

bool Topology::slimmable() const
{
    return std::any_of(arrays.begin(), arrays.end(),
                       [](const LayerArray& a) { return !a.slimChannels.empty(); });
}

int Topology::prewarmSamples() const
{
    // A kernel of k taps at dilation d looks back d x (k - 1) samples. Kernel 3 at dilations 1, 2
    // and 4 reaches 2 + 4 + 8 = 14, so with a head kernel of 1 the result is 15.
    long long reach = 0;
    for (const auto& a : arrays)
    {
        for (const auto& l : a.layers)
            reach += static_cast<long long>(l.dilation) * (l.kernel - 1);
        reach += a.headKernel - 1;
    }
    return static_cast<int>(reach + 1);
}

std::size_t Topology::weightCount() const
{
    std::size_t n = 0;
    for (const auto& a : arrays)
    {
        // Held as size_t so that the products below are computed in that type and not in int.
        const std::size_t C = a.channels, B = a.bottleneck;
        n += C * a.inputSize;
        for (const auto& l : a.layers)
        {
            const std::size_t Z = a.convRows(l);
            // In order: convolution, its bias, mixin, w1 and b1. With 2 channels, bottleneck 2,
            // kernel 3, one condition input and no gating this is 12 + 2 + 2 + 4 + 2 = 22. One
            // such layer with a rechannel of 2, a one-output head of 2 without bias and the head
            // scale makes 27 in total.
            n += Z * C * l.kernel + Z + Z * a.conditionSize + C * B + C;
        }
        n += a.headOut * B * a.headKernel + (a.headBias ? a.headOut : 0);
    }
    return n + 1; // head_scale
}

std::size_t Topology::bytes() const
{
    using nam::detail::kBlockOverheadBytes;
    // The factor 3 covers a list caught while growing: under doubling, a full block of n entries
    // exists beside its new block of 2n.
    std::size_t n = 3 * sizeof(LayerArray) * arrays.size() + kBlockOverheadBytes;
    for (const auto& a : arrays)
    {
        // The two overheads are for the layer list and the allowed-channel list.
        n += a.slimChannels.size() * sizeof(int) + 2 * kBlockOverheadBytes;
        for (const auto& l : a.layers)
            n += sizeof(Layer) + static_cast<std::size_t>(l.act.slopeCount()) * sizeof(float) +
                 kBlockOverheadBytes;
    }
    return n;
}

std::size_t weightListBytes(const Topology& topology)
{
    using nam::detail::kBlockOverheadBytes;
    std::size_t n = 3 * sizeof(ArrayWeights) * topology.arrays.size() + kBlockOverheadBytes;
    // Four blocks per array (rechannel, head, head bias and the layer list) and five per layer,
    // one for each weight vector.
    for (const auto& a : topology.arrays)
        n += 4 * kBlockOverheadBytes + a.layers.size() * (3 * sizeof(LayerWeights) + 5 * kBlockOverheadBytes);
    return n;
}

Topology parseTopology(const json& config)
{
    if (!config.is_object())
        fail("WaveNet \"config\" must be an object");
    if (optional(config, "head") != nullptr)
        fail("WaveNet: a post-stack \"head\" is not supported");
    const auto& layers = require(config, "layers", "WaveNet config");
    if (!layers.is_array() || layers.empty() || layers.size() > 64)
        fail("WaveNet \"layers\" must be a list of 1 to 64 layer arrays");

    Topology topology;
    // Each array is checked alone first; the loop further down compares neighbours and so needs
    // them all parsed.
    for (std::size_t k = 0; k < layers.size(); ++k)
        topology.arrays.push_back(parseArray(layers[k], "WaveNet layer array " + std::to_string(k)));

    const auto& first = topology.arrays.front();
    if (first.inputSize != 1)
        fail("WaveNet: the first layer array's input_size must be 1 (mono input), got " +
             std::to_string(first.inputSize));
    for (std::size_t k = 0; k < topology.arrays.size(); ++k)
    {
        const auto& a = topology.arrays[k];
        const std::string where = "WaveNet layer array " + std::to_string(k);
        if (a.conditionSize != 1)
            fail(where + ": condition_size must be 1 (the condition is the mono input), got " +
                 std::to_string(a.conditionSize));
        if (k > 0)
        {
            const auto& prev = topology.arrays[k - 1];
            // An array takes in the residual of the one before it, so these widths must agree.
            // slice restores the same link, and the head link below, after shrinking.
            if (a.inputSize != prev.channels)
                fail(where + ": input_size " + std::to_string(a.inputSize) +
                     " must equal the previous array's " + std::to_string(prev.channels) + " channels");
            if (prev.headOut != a.bottleneck)
                fail("WaveNet layer array " + std::to_string(k - 1) + ": head size " +
                     std::to_string(prev.headOut) + " must equal the next array's bottleneck " +
                     std::to_string(a.bottleneck));
        }
    }
    if (topology.arrays.back().headOut != 1)
        fail("WaveNet: the last layer array's head must have 1 output channel, got " +
             std::to_string(topology.arrays.back().headOut));

    // Reach counts samples, while history also multiplies by the channels kept: 8 channels with
    // kernel 3 at dilation 512 add 1024 to reach and 8192 to history. The limits on each field
    // keep both sums far inside long long, so they can be checked after the loop.
    long long reach = 0, history = 0;
    for (const auto& a : topology.arrays)
        for (const auto& l : a.layers)
        {
            reach += static_cast<long long>(l.dilation) * (l.kernel - 1);
            history += static_cast<long long>(a.channels) * l.dilation * (l.kernel - 1);
        }
    if (reach > kMaxReach)
        fail("WaveNet: receptive field of " + std::to_string(reach) + " samples is too long");
    if (history > kMaxHistory)
        fail("WaveNet: the layers would keep " + std::to_string(history) + " past values, too many");
    return topology;
}

Weights unpack(const Topology& topology, const std::vector<float>& flat)
{
    // Must come before any read: once it passes, the takes below and the final single value use up
    // the list exactly.
    nam::detail::checkWeightCount("WaveNet", topology.weightCount(), flat.size());
    nam::detail::WeightReader r(flat);
    Weights w;
    for (const auto& a : topology.arrays)
    {
        const std::size_t C = a.channels, B = a.bottleneck;
        ArrayWeights aw;
        aw.rechannel = r.take(C * a.inputSize);
        for (const auto& l : a.layers)
        {
            // Gated layers have two rows per bottleneck channel, so a bottleneck of 4 gives 8 rows
            // in the convolution, its bias and the mixin.
            const std::size_t Z = a.convRows(l);
            LayerWeights lw;
            lw.conv = r.take(Z * C * l.kernel);
            lw.convBias = r.take(Z);
            lw.mixin = r.take(Z * a.conditionSize);
            lw.w1 = r.take(C * B);
            lw.b1 = r.take(C);
            aw.layers.push_back(std::move(lw));
        }
        aw.head = r.take(a.headOut * B * a.headKernel);
        if (a.headBias)
            aw.headBias = r.take(a.headOut);
        w.arrays.push_back(std::move(aw));
    }
    // The head scale is one value at the very end of the list, after all arrays.
    w.headScale = r.one();
    return w;
}

namespace
{
// The leading [rows][cols][taps] block of a [fullRows][fullCols][taps] tensor.
std::vector<float> leading(const std::vector<float>& t, int fullCols, int taps, int rows, int cols)
{
    // Only the full column count is needed to find an entry, because rows are outermost. With 4
    // full columns and 2 taps, row 1, column 1, tap 0 sits at (1 x 4 + 1) x 2 = 10. The rows and
    // columns asked for must not exceed the full ones.
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(rows) * cols * taps);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int j = 0; j < taps; ++j)
                out.push_back(t[(static_cast<std::size_t>(r) * fullCols + c) * taps + j]);
    return out;
}
} // namespace

void slice(const Topology& full, const Weights& fw, double size, Topology& topology, Weights& w)
{
    // Starting from a copy keeps kernels, dilations, activations and the widths of arrays that
    // can't slim.
    topology = full;
    for (auto& a : topology.arrays)
        if (!a.slimChannels.empty())
        {
            const int n = static_cast<int>(a.slimChannels.size());
            const double scaled = std::floor(size * n);
            // Splits 0 to 1 into equal steps, one per allowed width. With {2, 4, 8}, size 0.3
            // gives 0.9, index 0 and 2 channels; 0.5 gives 1.5, index 1 and 4 channels; 1.0 is
            // clamped to the last entry. The comparisons are made in double, so huge sizes never
            // reach the int cast, and the negated test sends NaN to index 0.
            const int index = !(scaled > 0.0) ? 0 : (scaled >= n - 1 ? n - 1 : static_cast<int>(scaled));
            const int c = a.slimChannels[static_cast<std::size_t>(index)];
            // Scales the bottleneck in proportion, rounding down but never below 1: bottleneck 4
            // of 8 channels cut to 3 gives 12 / 8 = 1. It has to run before a.channels is
            // overwritten, since it divides by the full count.
            a.bottleneck = std::max(1, a.bottleneck * c / a.channels);
            a.channels = c;
        }
    // A separate pass, because headOut depends on the next array's bottleneck, which must already
    // be reduced. The first input size and the last head size have no neighbour and stay as they
    // are.
    for (std::size_t k = 0; k < topology.arrays.size(); ++k)
    {
        if (k > 0)
            topology.arrays[k].inputSize = topology.arrays[k - 1].channels;
        if (k + 1 < topology.arrays.size())
            topology.arrays[k].headOut = topology.arrays[k + 1].bottleneck;
    }

    w.headScale = fw.headScale;
    // Drops whatever the caller's object held, since the loop appends.
    w.arrays.clear();
    for (std::size_t k = 0; k < topology.arrays.size(); ++k)
    {
        const auto& fa = full.arrays[k];
        const auto& a = topology.arrays[k];
        const auto& faw = fw.arrays[k];
        ArrayWeights aw;
        // Strides come from the full array and the block size from the reduced one; mixing them up
        // would read the wrong entries.
        aw.rechannel = leading(faw.rechannel, fa.inputSize, 1, a.channels, a.inputSize);
        for (std::size_t l = 0; l < a.layers.size(); ++l)
        {
            const auto& fl = faw.layers[l];
            const int K = a.layers[l].kernel;
            LayerWeights lw;
            lw.conv = leading(fl.conv, fa.channels, K, a.bottleneck, a.channels);
            // A bias list is treated as a tensor with one column and one tap, so the result is
            // simply its first entries.
            lw.convBias = leading(fl.convBias, 1, 1, a.bottleneck, 1);
            lw.mixin = leading(fl.mixin, fa.conditionSize, 1, a.bottleneck, a.conditionSize);
            // Rows and columns swap roles against the convolution: w1 goes from the bottleneck
            // back to the channels, so its stride is the full bottleneck.
            lw.w1 = leading(fl.w1, fa.bottleneck, 1, a.channels, a.bottleneck);
            lw.b1 = leading(fl.b1, 1, 1, a.channels, 1);
            aw.layers.push_back(std::move(lw));
        }
        // Both sides can shrink here: the columns with this array's bottleneck, the rows with the
        // next array's.
        aw.head = leading(faw.head, fa.bottleneck, a.headKernel, a.headOut, a.bottleneck);
        if (a.headBias)
            aw.headBias = leading(faw.headBias, 1, 1, a.headOut, 1);
        w.arrays.push_back(std::move(aw));
    }
}
} // namespace nam::wavenet::detail
