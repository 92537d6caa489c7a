/*
 * Builds, sizes and runs a WaveNet in float or double. makeModel picks the sample type and path;
 * the constructor converts the weights and sizes the sample rows through SetMaxBufferSize, which
 * also rebuilds the fused calls. A block goes from process to runBlock to runArray: input is
 * converted into x, the arrays run in order, each handing its residual and head output to the
 * next, and the last head fills y. beginBlock can move a row's write position, so row pointers are
 * fetched again for each block. While settling is set, the same code computes the silent steady
 * state from one-sample steps.
 */
#include "wavenet/model.h"

#include <algorithm>
#include <cstring>

#include "activation_rows.h"
#include "memory_estimate.h"

namespace nam::wavenet::detail
{
using nam::detail::paddedLength;

namespace
{
// Buffers are sized for this block length until Reset or SetMaxBufferSize gives the real one.
constexpr int kDefaultMaxBlock = 64;
// Models up to this many weights (about as many multiply-adds per sample) run in double.
constexpr std::size_t kDoubleUpTo = 8192;

// A fused layer call's weights and shape, from the layer's topology and weights.
template <typename Layer, typename LayerWeights>
void setLayerWeights(kernels::ProfileLayerCall& p, const Layer& layer, const LayerWeights& lw)
{
    // These pointers borrow from the model's own weight vectors, so a call stays usable only while
    // those vectors are neither resized nor destroyed.
    p.conv = lw.conv.data();
    p.convBias = lw.convBias.data();
    p.mixin = lw.mixin.data();
    p.w1 = lw.w1.data();
    p.b1 = lw.b1.data();
    p.slope = layer.act.slope();
    p.kernel = layer.kernel;
    p.dilation = layer.dilation;
}
} // namespace

// Samples of input history the fused first layer reads (it convolves the input itself).
int fusedInputHistory(const Topology& s)
{
    // The oldest tap lies dilation * (kernel - 1) samples back: kernel 6 at dilation 2 needs 10.
    // Callers check fusedShape first, so array 0 exists.
    const auto& first = s.arrays[0].layers[0];
    return first.dilation * (first.kernel - 1);
}

bool fusedShape(const Topology& s)
{
    if (s.arrays.size() != 1)
        return false;
    const auto& a = s.arrays[0];
    // buildFusedCalls relies on these widths: its loops run over exactly three rows, and it folds
    // a one-channel input and a one-channel condition into the same taps.
    if (a.channels != 3 || a.bottleneck != 3 || a.inputSize != 1 || a.conditionSize != 1 || a.headOut != 1)
        return false;
    return std::all_of(a.layers.begin(), a.layers.end(),
                       [](const Layer& l)
                       {
                           // The fused layer takes leaky(z) as max(z, slope z), which needs
                           // 0 <= slope <= 1 (every LeakyReLU in practice).
                           return !l.gated && l.act.type() == activations::Activation::Type::LeakyReLU &&
                                  l.act.slope() >= 0.0f && l.act.slope() <= 1.0f &&
                                  kernels::profileKernelSupported(l.kernel);
                       });
}

// Takes the topology by value and moves it into the model, so the shape and weight count must be
// read before the move, as the Automatic case does.
std::unique_ptr<DSP> makeModel(Topology topology, const Weights& weights, double expectedSampleRate,
                               Path path)
{
    switch (path)
    {
    case Path::Automatic:
        // Tested before the weight count, so a profile-shaped model runs fused in float even when
        // it is small enough for double. Otherwise 8192 weights still give double and 8193 give
        // float.
        if (fusedShape(topology))
            return std::make_unique<Model<float>>(std::move(topology), weights, expectedSampleRate, true);
        if (topology.weightCount() <= kDoubleUpTo)
            return std::make_unique<Model<double>>(std::move(topology), weights, expectedSampleRate, false);
        return std::make_unique<Model<float>>(std::move(topology), weights, expectedSampleRate, false);
    // allowFused is false here, so even a profile-shaped model takes the general path.
    case Path::GeneralFloat:
        return std::make_unique<Model<float>>(std::move(topology), weights, expectedSampleRate, false);
    case Path::GeneralDouble:
        break;
    }
    return std::make_unique<Model<double>>(std::move(topology), weights, expectedSampleRate, false);
}

// The cast gives null for a Model<double> or any other kind of DSP, and the answer is then false.
bool isFused(const DSP& model)
{
    const auto* m = dynamic_cast<const Model<float>*>(&model);
    return m != nullptr && m->fused();
}

// Has to repeat makeModel's Automatic decision; if the two drift apart, memory estimates are made
// for the wrong sample type.
std::size_t automaticSampleSize(const Topology& topology)
{
    return fusedShape(topology) || topology.weightCount() > kDoubleUpTo ? sizeof(float) : sizeof(double);
}

std::size_t modelBytes(const Topology& topology, std::size_t sampleSize, int maxBlock)
{
    using nam::detail::addBytes;
    // Mirrors SetMaxBufferSize below; a row's bytes per sample size are its bytes as chars.
    nam::detail::ResizePeak peak;
    const auto rows = [&](int count, int history)
    {
        const auto bytes = [&](int block)
        {
            return nam::detail::mulBytes(nam::detail::BasicSignalRows<char>::bytesFor(count, history, block),
                                         sampleSize);
        };
        // The constructor sizes each buffer for the default block before the real length is known,
        // so each one is entered with both its old and its new size.
        peak.add(bytes(kDefaultMaxBlock), bytes(maxBlock));
    };
    // One z serves all layers, so its row count is the largest any layer needs. A gated layer with
    // bottleneck 8 needs 16.
    int zRows = 1;
    for (std::size_t ai = 0; ai < topology.arrays.size(); ++ai)
    {
        const auto& a = topology.arrays[ai];
        for (const auto& layer : a.layers)
        {
            rows(a.channels, layer.dilation * (layer.kernel - 1));
            zRows = std::max(zRows, a.convRows(layer));
        }
        // The last array has no successor to read its residual; zero rows come to zero bytes.
        rows(ai + 1 < topology.arrays.size() ? a.channels : 0, 0);
        rows(a.bottleneck, a.headKernel - 1);
    }
    // The chosen path is not passed in, so float samples together with the profile shape are taken
    // to mean the fused path, which keeps history on x and uses no z.
    const bool fused = sampleSize == sizeof(float) && fusedShape(topology);
    rows(1, fused ? fusedInputHistory(topology) : 0);
    rows(fused ? 0 : zRows, 0);
    rows(1, 0);

    // The weights in the sample type, the model's topology, the row objects.
    std::size_t bytes = topology.weightCount() * sampleSize + weightListBytes(topology) + topology.bytes();
    for (const auto& a : topology.arrays)
        bytes += (a.layers.size() + 3) * sizeof(nam::detail::BasicSignalRows<double>);
    return addBytes(bytes, peak.bytes());
}

// Initialisation follows the declaration order in the class: k is taken from table, and useFused
// reads the topology member, since s has been moved from by then. Reordering those members would
// break this.
template <typename T>
Model<T>::Model(Topology s, const Weights& weights, double expectedSampleRate, bool allowFused)
    : DSP(1, 1, expectedSampleRate), topology(std::move(s)), w(convertWeights<T>(weights)),
      table(kernels::table()), k(table.ops(T{})),
      useFused(std::is_same_v<T, float> && allowFused && fusedShape(topology))
{
    // Leaves the rows and fused calls ready for use before any Reset.
    Model::SetMaxBufferSize(kDefaultMaxBlock);
}

// True only for another model of the same sample type and path whose rows all have the same
// layout, which also means compatible buffer sizes. Weights are not compared, and a model refuses
// itself.
template <typename T> bool Model<T>::CanCopyStateFrom(const DSP& other) const
{
    const auto* model = dynamic_cast<const Model<T>*>(&other);
    if (model == nullptr || model == this || model->useFused != useFused ||
        model->arrays.size() != arrays.size() || !x.sameShape(model->x) || !z.sameShape(model->z) ||
        !y.sameShape(model->y))
        return false;
    for (std::size_t a = 0; a < arrays.size(); ++a)
    {
        const auto& mine = arrays[a];
        const auto& theirs = model->arrays[a];
        // The layer counts must match before the loop below may index both lists with l.
        if (mine.inputs.size() != theirs.inputs.size() || !mine.residualOut.sameShape(theirs.residualOut) ||
            !mine.headSum.sameShape(theirs.headSum))
            return false;
        for (std::size_t l = 0; l < mine.inputs.size(); ++l)
            if (!mine.inputs[l].sameShape(theirs.inputs[l]))
                return false;
    }
    return true;
}

// Checks everything before the first copy, so a refusal leaves this model untouched. Write
// positions travel with the samples, and fused calls need no copying because their row pointers
// are set again for each block.
template <typename T> bool Model<T>::CopyStateFrom(const DSP& other)
{
    if (!CanCopyStateFrom(other))
        return false;
    const auto& model = static_cast<const Model<T>&>(other);
    for (std::size_t a = 0; a < arrays.size(); ++a)
    {
        for (std::size_t l = 0; l < arrays[a].inputs.size(); ++l)
            arrays[a].inputs[l].copyFrom(model.arrays[a].inputs[l]);
        arrays[a].residualOut.copyFrom(model.arrays[a].residualOut);
        arrays[a].headSum.copyFrom(model.arrays[a].headSum);
    }
    x.copyFrom(model.x);
    z.copyFrom(model.z);
    y.copyFrom(model.y);
    settling = model.settling;
    return true;
}

// Allocation zeroes all rows and resets their positions, so the signal history is lost and the
// model has to be prewarmed again to regain its settled state.
template <typename T> void Model<T>::SetMaxBufferSize(int maxBufferSize)
{
    DSP::SetMaxBufferSize(maxBufferSize);
    // Read back from the base class so that the rows are sized by the same value process uses to
    // cut its blocks.
    const int cap = GetMaxBufferSize();
    arrays.resize(topology.arrays.size());
    int zRows = 1;
    for (std::size_t ai = 0; ai < topology.arrays.size(); ++ai)
    {
        const auto& a = topology.arrays[ai];
        auto& st = arrays[ai];
        st.inputs.resize(a.layers.size());
        for (std::size_t l = 0; l < a.layers.size(); ++l)
        {
            const auto& layer = a.layers[l];
            // With kernel 3 and dilation 512 the history is 1024 samples, so for blocks up to 4096
            // the span is 4096 and a rewind copies 1024 samples per row.
            st.inputs[l].allocate(a.channels, layer.dilation * (layer.kernel - 1), cap);
            zRows = std::max(zRows, a.convRows(layer));
        }
        st.residualOut.allocate(ai + 1 < topology.arrays.size() ? a.channels : 0, 0, cap);
        st.headSum.allocate(a.bottleneck, a.headKernel - 1, cap);
    }
    // On the general path the first layer's input rows hold the history and x is read at the
    // present block only. The fused first layer convolves x itself, so there x needs the history.
    x.allocate(1, useFused ? fusedInputHistory(topology) : 0, cap);
    z.allocate(useFused ? 0 : zRows, 0, cap);
    y.allocate(1, 0, cap);
    // Must come last: the calls store row strides, which the allocations above determine.
    buildFusedCalls();
}

// Fills in what stays the same between blocks: weights, shapes and strides. The row pointers and
// block length are left to runFusedLayers. For double, or a model that is not fused, the list just
// ends up empty.
template <typename T> void Model<T>::buildFusedCalls()
{
    fusedCalls.clear();
    if constexpr (std::is_same_v<T, float>)
    {
        if (!useFused)
            return;
        // The fused shape has one array.
        const auto& a = topology.arrays[0];
        auto& st = arrays[0];
        fusedCalls.resize(a.layers.size());
        for (std::size_t l = 0; l < a.layers.size(); ++l)
        {
            const auto& layer = a.layers[l];
            const auto& lw = w.arrays[0].layers[l];
            kernels::ProfileLayerCall& p = fusedCalls[l];
            setLayerWeights(p, layer, lw);
            if (l == 0)
            {
                // The first layer's input is rechannel * x (rank one): its taps on that input,
                // summed over the three rows in double and rounded once, act on x directly, and
                // the mix-in joins the present tap.
                const auto& rechannel = w.arrays[0].rechannel;
                const int K = layer.kernel;
                // Laid out as three output rows of K taps. With K = 6, output 1, input 2 and tap 5
                // read conv[(1 * 3 + 2) * 6 + 5] = conv[35], and the sum over inputs lands in
                // firstTaps[1 * 6 + 5] = firstTaps[11].
                firstTaps.assign(static_cast<std::size_t>(3 * K), 0.0f);
                for (int o = 0; o < 3; ++o)
                    for (int j = 0; j < K; ++j)
                    {
                        // Taps run from oldest to newest, so j == K - 1 is the present sample, the
                        // one the mix-in weight applies to.
                        double tap =
                            j == K - 1 ? static_cast<double>(lw.mixin[static_cast<std::size_t>(o)]) : 0.0;
                        for (int i = 0; i < 3; ++i)
                            tap +=
                                static_cast<double>(lw.conv[static_cast<std::size_t>((o * 3 + i) * K + j)]) *
                                static_cast<double>(rechannel[static_cast<std::size_t>(i)]);
                        firstTaps[static_cast<std::size_t>(o * K + j)] = static_cast<float>(tap);
                    }
                // Taken after the assign above, which may reallocate. A later rebuild replaces the
                // taps and the calls together, so no old pointer survives.
                p.firstTaps = firstTaps.data();
                p.rechannel = rechannel.data();
            }
            p.hStride = st.inputs[l].rowStride();
            p.sStride = st.headSum.rowStride();
            p.hNextStride = l + 1 < a.layers.size() ? st.inputs[l + 1].rowStride() : 0;
        }
    }
}

// Completes the prepared calls with this block's pointers, which is why it must run between
// beginBlock and endBlock. The calls stay in layer order because each layer reads the rows its
// predecessor writes, and all add to the same head sum.
template <typename T> void Model<T>::runFusedLayers(int n)
{
    if constexpr (std::is_same_v<T, float>)
    {
        auto& st = arrays[0];
        const std::size_t count = fusedCalls.size();
        for (std::size_t l = 0; l < count; ++l)
        {
            kernels::ProfileLayerCall& p = fusedCalls[l];
            p.h = st.inputs[l].now();
            p.x = x.now();
            p.s = st.headSum.now();
            p.hNext = l + 1 < count ? st.inputs[l + 1].now() : nullptr;
            p.n = n;
        }
        table.profileLayers(fusedCalls.data(), static_cast<int>(count));
    }
}

// Cuts the request into blocks the rows can hold: with a cap of 64, 150 frames run as 64, 64 and
// 22. Zero frames do nothing.
template <typename T> void Model<T>::process(double** input, double** output, int numFrames)
{
    const int cap = GetMaxBufferSize();
    for (int done = 0; done < numFrames;)
    {
        const int n = std::min(cap, numFrames - done);
        runBlock(input[0] + done, output[0] + done, n);
        done += n;
    }
}

template <typename T> void Model<T>::runBlock(const double* in, double* out, int n)
{
    // Room is made before any now() pointer is taken, because a rewind changes where the present
    // block starts. With a span of 2048 and blocks of 64, the 33rd block rewinds. z, y and
    // residualOut keep no history, so they stay at position 0 and are overwritten each block.
    x.beginBlock(n);
    for (auto& st : arrays)
    {
        for (auto& rows : st.inputs)
            rows.beginBlock(n);
        st.headSum.beginBlock(n);
    }
    k.fromDouble(x.now(), in, n);

    for (std::size_t ai = 0; ai < arrays.size(); ++ai)
        runArray(ai, n);

    k.toDouble(out, y.now(), w.headScale, n);

    // Advancing turns the block just processed into history for the next one. All rows with
    // history must move by the same n to stay aligned in time.
    x.endBlock(n);
    for (auto& st : arrays)
    {
        for (auto& rows : st.inputs)
            rows.endBlock(n);
        st.headSum.endBlock(n);
    }
}

// Runs one array: rechannel the source into the first layer's input, run the layers, then convolve
// the head sum. Arrays must run in ascending order, since each reads the residual and head sum its
// predecessor wrote.
template <typename T> void Model<T>::runArray(std::size_t ai, int n)
{
    const auto& a = topology.arrays[ai];
    const auto& aw = w.arrays[ai];
    auto& st = arrays[ai];
    // Prewarming settles each layer's output before the next layer reads it: one call per layer.
    const bool fusedBlock = useFused && !settling;

    // The fused first layer reads the input itself and starts the head sum.
    if (!fusedBlock)
    {
        kernels::BasicConvCall<T> rc;
        rc.w = aw.rechannel.data();
        rc.outRows = a.channels;
        rc.inRows = a.inputSize;
        const Rows& source = ai == 0 ? x : arrays[ai - 1].residualOut;
        rc.in = source.now();
        rc.inStride = source.rowStride();
        rc.out = st.inputs[0].now();
        rc.outStride = st.inputs[0].rowStride();
        rc.n = n;
        k.conv(rc);
    }
    // Only the present sample has been written so far; the first layer's dilated taps need the
    // same constant behind it.
    if (settling)
        st.inputs[0].settleHistory();

    // The first array's head sum starts at zero; a later one's was written by the previous head.
    if (ai == 0 && !fusedBlock)
        for (int c = 0; c < a.bottleneck; ++c)
            std::memset(st.headSum.now(c), 0, sizeof(T) * static_cast<std::size_t>(paddedLength(n)));

    if (fusedBlock)
        runFusedLayers(n);
    else
        for (std::size_t l = 0; l < a.layers.size(); ++l)
            runLayer(ai, l, n);
    // Has to wait until all layers have added their share, and come before the head convolution
    // reads its headKernel - 1 past samples.
    if (settling)
        st.headSum.settleHistory();

    kernels::BasicConvCall<T> hc;
    hc.w = aw.head.data();
    hc.bias = aw.headBias.empty() ? nullptr : aw.headBias.data();
    hc.outRows = a.headOut;
    hc.inRows = a.bottleneck;
    hc.kernel = a.headKernel;
    hc.in = st.headSum.now();
    hc.inStride = st.headSum.rowStride();
    // The head output goes straight into the next array's head sum, and that array's layers add on
    // top of it. So headOut must equal the next bottleneck, and must be 1 for the last array
    // because y has one row.
    Rows& dest = ai + 1 < arrays.size() ? arrays[ai + 1].headSum : y;
    hc.out = dest.now();
    hc.outStride = dest.rowStride();
    hc.n = n;
    k.conv(hc);
}

// Reads the layer's input rows, adds its activated output to the array's head sum, and writes
// input plus projected output as the next layer's input. z is scratch that the next layer
// overwrites.
template <typename T> void Model<T>::runLayer(std::size_t ai, std::size_t l, int n)
{
    const auto& a = topology.arrays[ai];
    const auto& layer = a.layers[l];
    const auto& lw = w.arrays[ai].layers[l];
    auto& st = arrays[ai];
    Rows& in = st.inputs[l];
    // The residual goes to the next layer, or after the last layer to residualOut for the next
    // array. The very last layer has no reader, so next is null and the residual step is skipped.
    Rows* next =
        l + 1 < a.layers.size() ? &st.inputs[l + 1] : (ai + 1 < arrays.size() ? &st.residualOut : nullptr);

    // A fused model gets here only while settling; normal blocks go through runFusedLayers.
    // firstTaps is left unset even for layer 0, whose input rows runArray has filled by the
    // rechannel pass.
    if constexpr (std::is_same_v<T, float>)
        if (useFused)
        {
            kernels::ProfileLayerCall p;
            setLayerWeights(p, layer, lw);
            p.h = in.now();
            p.hStride = in.rowStride();
            p.x = x.now();
            p.s = st.headSum.now();
            p.sStride = st.headSum.rowStride();
            p.hNext = next != nullptr ? next->now() : nullptr;
            p.hNextStride = next != nullptr ? next->rowStride() : 0;
            p.n = n;
            table.profileLayer(p);
            if (settling && next != nullptr)
                next->settleHistory();
            return;
        }

    const int B = a.bottleneck;
    kernels::BasicConvCall<T> c;
    c.w = lw.conv.data();
    c.bias = lw.convBias.data();
    c.outRows = a.convRows(layer);
    c.inRows = a.channels;
    c.kernel = layer.kernel;
    c.dilation = layer.dilation;
    c.in = in.now();
    c.inStride = in.rowStride();
    c.out = z.now();
    c.outStride = z.rowStride();
    c.n = n;
    k.conv(c);

    kernels::BasicConvCall<T> m;
    m.w = lw.mixin.data();
    m.outRows = c.outRows;
    m.inRows = a.conditionSize;
    m.in = x.now();
    m.inStride = x.rowStride();
    m.out = z.now();
    // Using z as both base and output adds the mix-in to the convolution result already there, so
    // this pass must follow the one above. The bias was applied there too.
    m.base = m.out;
    m.outStride = m.baseStride = z.rowStride();
    m.n = n;
    k.conv(m);

    for (int ch = 0; ch < B; ++ch)
        nam::detail::activateRow(k, layer.act, z.now(ch), n, ch);
    // The gate signals sit in the second half of z. With bottleneck 3, rows 3 to 5 pass through
    // the sigmoid and scale rows 0 to 2, so the code below needs just the first B rows.
    if (layer.gated)
        for (int ch = 0; ch < B; ++ch)
        {
            nam::detail::activateRow(k, gate, z.now(B + ch), n, ch);
            k.mulBy(z.now(ch), z.now(B + ch), n);
        }
    for (int ch = 0; ch < B; ++ch)
        k.addTo(st.headSum.now(ch), z.now(ch), n);

    if (next != nullptr)
    {
        kernels::BasicConvCall<T> r;
        r.w = lw.w1.data();
        r.bias = lw.b1.data();
        r.outRows = a.channels;
        r.inRows = B;
        r.in = z.now();
        r.inStride = z.rowStride();
        r.out = next->now();
        r.outStride = next->rowStride();
        // The layer's own input is the base, so the next input becomes in + w1 * z + b1, with z
        // already activated and gated.
        r.base = in.now();
        r.baseStride = in.rowStride();
        r.n = n;
        k.conv(r);
        if (settling)
            next->settleHistory();
    }
}

// Walks the layers once with a block of one sample. Each stage fills its output's history before
// the following stage reads it, so the cost does not depend on the receptive field.
template <typename T> void Model<T>::prewarm()
{
    // With silent input every layer's input is constant once settled, so one step per layer with
    // its history filled by that constant gives exactly the state a long run of silence leaves.
    settling = true;
    // Gives silence at the present sample and throughout the history, which the fused first layer
    // reads in the next real block.
    x.clear();
    for (auto& st : arrays)
    {
        // There is no matching endBlock: the position stays put, so the next real block overwrites
        // the settled sample while the constant history before it remains.
        for (auto& rows : st.inputs)
            rows.beginBlock(1);
        st.headSum.beginBlock(1);
    }
    for (std::size_t ai = 0; ai < arrays.size(); ++ai)
        runArray(ai, 1);
    // Cleared only after the last array; while it is set, a fused model avoids its fused block
    // path and histories are overwritten with constants.
    settling = false;
}

// The member definitions live in this source file, so both sample types are instantiated here for
// code that sees only the header.
template class Model<float>;
template class Model<double>;
} // namespace nam::wavenet::detail
