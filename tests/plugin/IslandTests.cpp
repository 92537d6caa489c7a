/*
 * Drives the resampling pedal wrapper with known models at many host rates and compares its
 * output, latency and filter choice with fixed figures, with other runs of itself, or with JUCE.
 * Most tests follow one path: a model is wrapped, Reset with a rate and block size, and fed seeded
 * noise through process. Many comparisons are exact, so samples and state must agree to the last
 * bit whichever way the work is cut up. The last tests go below the wrapper, to the Lagrange
 * reader and its planned phase walks, and then run a wrapper that holds no model.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "AllocationCounter.h"
#include "TestHelpers.h"
#include "models/LagrangeRing.h"
#include "models/ProfileCatalogue.h"
#include "models/ResamplingNAM.h"

using quillfen_sound::FixedRateNamIsland;
using testing_support::GainModel;

namespace
{
// Wraps a model of gain 1, so whatever changes the signal comes from the wrapper. Reset has
// already run on the returned pedal, which can process at once; a test that needs fresh state asks
// for another pedal.
std::unique_ptr<ResamplingNAM> identityPedal(double rate, int block)
{
    auto pedal = std::make_unique<ResamplingNAM>(std::make_unique<GainModel>(1.0), rate);
    pedal->Reset(rate, block);
    return pedal;
}

// The seed is fixed, so two calls with the same arguments give identical signals; tests that need
// two distinct channels pass different seeds. Values lie from -0.5 up to, but not including, 0.5:
// a draw of 0.75 becomes 0.25.
std::vector<double> noise(int n, int rngState = 3)
{
    juce::Random rng(rngState);
    std::vector<double> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = 0.5 * (2.0 * rng.nextDouble() - 1.0);
    return v;
}

// Delay (in samples, with a sub-sample estimate) at which the output best matches the input.
double measuredDelay(const std::vector<double>& in, const std::vector<double>& out, int maxLag)
{
    // Only the output's length is handed on, so the input must be at least as long.
    return testing_support::measuredDelay(in.data(), out.data(), static_cast<int>(out.size()), 0, maxLag,
                                          2000);
}
} // namespace

TEST(Island, LatencyFormula)
{
    // Latencies are in host samples. The rows at 48000.4 and 48000.6 pin the tolerance around the
    // model rate: the first still counts as equal and costs nothing, the second already resamples
    // and costs 23.
    const struct
    {
        double rate;
        int latency;
    } table[] = {{22050, 11},   {32000, 15}, {44100, 19}, {48000, 0},   {48000.4, 0},
                 {48000.6, 23}, {88200, 39}, {96000, 42}, {176400, 76}, {192000, 82}};
    for (const auto& row : table)
    {
        EXPECT_EQ(FixedRateNamIsland::latencyFor(row.rate), row.latency) << row.rate;
        // The static formula and a prepared pedal are checked against the same row, so neither can
        // drift from the other.
        EXPECT_EQ(identityPedal(row.rate, 512)->getLatency(), row.latency) << row.rate;
    }
}

TEST(Island, ActivationAndFilterPlacementByRate)
{
    // The low-pass belongs on whichever side runs faster, since that is where content the slower
    // side cannot carry has to be removed: the host side at 96000, the model side at 44100. Zero
    // and negative rates must leave the island inactive.
    const struct
    {
        double rate;
        bool active, hostSide, modelSide;
    } cases[] = {{48000.4, false, false, false}, {48000.6, true, true, false}, {44100, true, false, true},
                 {96000, true, true, false},     {0.0, false, false, false},   {-5.0, false, false, false}};
    for (const auto& c : cases)
    {
        const auto pedal = identityPedal(c.rate, 256);
        const auto& island = pedal->getIsland();
        EXPECT_EQ(island.active, c.active) << c.rate;
        EXPECT_EQ(island.filterHostSide, c.hostSide) << c.rate;
        EXPECT_EQ(island.filterModelSide, c.modelSide) << c.rate;
        EXPECT_EQ(pedal->getEncapsulatedSampleRate(), 48000.0);
    }
    EXPECT_EQ(identityPedal(0.0, 256)->GetExpectedSampleRate(), 48000.0);

    // Below 48 kHz the model-side low-pass sits at 0.45 of the host rate (-3 dB there).
    const auto pedal = identityPedal(44100.0, 256);
    const auto& island = pedal->getIsland();
    const auto magnitude = [](const RBJBiquad& f, double hz)
    {
        // The biquad stores no a0, so 1.0 is supplied for it. The response is taken at 48000
        // because these filters run on the model's side.
        return juce::dsp::IIR::Coefficients<float>(f.b0, f.b1, f.b2, 1.0f, f.a1, f.a2)
            .getMagnitudeForFrequency(hz, 48000.0);
    };
    // 0.45 * 44100 = 19845. Sections in series multiply their gains, so it is the product, about
    // 0.707, that must sit at -3 dB, not either section alone.
    const double corner = magnitude(island.modelFilter1, 19845.0) * magnitude(island.modelFilter2, 19845.0);
    EXPECT_NEAR(juce::Decibels::gainToDecibels(corner), -3.01, 0.02);
}

TEST(Island, TheModelIsNeverAskedForMoreThanItWasPreparedFor)
{
    // Whatever the host rate and block, the model's runs fit the buffer it was prepared with,
    // and nothing allocates on the way. A host block longer than the one prepared is split.
    struct LargestRun : GainModel
    {
        using GainModel::GainModel;
        // Notes the longest run requested before handing the work to the plain gain model.
        void process(double** input, double** output, int numFrames) override
        {
            largest = std::max(largest, numFrames);
            GainModel::process(input, output, numFrames);
        }
        int largest = 0;
    };
    for (const double rate : {8000.0, 22050.0, 44100.0, 96000.0, 192000.0})
        for (const int block : {1, 64, 512, 4096})
        {
            auto owned = std::make_unique<LargestRun>(1.0);
            // Taken before ownership moves into the pedal, so that the count can still be read;
            // the pointer is good only while the pedal lives.
            auto* model = owned.get();
            ResamplingNAM pedal(std::move(owned), rate);
            pedal.Reset(rate, block);
            auto in = noise(3 * block + 700);
            std::vector<double> out(in.size());
            // Counting starts once the buffers exist, so only the process calls are measured.
            const alloc_count::Scope counter;
            // The first call has the prepared length and the next ones twice that, with the tail
            // clamped. For a block of 512 the input is 2236 samples, handed over as 512, 1024 and
            // 700.
            for (int pos = 0, n = block; pos < static_cast<int>(in.size());
                 pos += n, n = n % 3 == 0 ? block : 2 * block)
            {
                n = std::min(n, static_cast<int>(in.size()) - pos);
                pedal.process(in.data() + pos, out.data() + pos, n);
            }
            EXPECT_EQ(counter.count(), 0u) << rate << " Hz, " << block;
            // Without this, a model that was never run would pass the upper bound below with a
            // largest run of 0.
            EXPECT_GT(model->largest, 0) << rate << " Hz, " << block;
            EXPECT_LE(model->largest, model->GetMaxBufferSize()) << rate << " Hz, " << block;
        }
}

TEST(Island, AtTheModelRateTheModelRunsOnTheHostSamples)
{
    const auto pedal = identityPedal(48000.4, 64);
    auto in = noise(1000);
    std::vector<double> out(in.size());
    pedal->process(in.data(), out.data(), static_cast<int>(in.size()));
    // Exact equality is possible here because no interpolation or filter touches the samples,
    // although the single call of 1000 is far longer than the 64 prepared.
    EXPECT_EQ(out, in);
}

TEST(Island, ResultDoesNotDependOnHowTheHostChunksTheBlock)
{
    for (const double rate : {44100.0, 96000.0})
    {
        const auto in = noise(6000);
        const auto whole = identityPedal(rate, 512);
        std::vector<double> a(in.size());
        // process takes a mutable pointer, so each run gets its own fresh copy of the noise.
        auto inCopy = in;
        whole->process(inCopy.data(), a.data(), 2048); // longer than maxBlock: chunked inside
        whole->process(inCopy.data() + 2048, a.data() + 2048, 3952);

        const auto pieces = identityPedal(rate, 512);
        std::vector<double> b(in.size());
        inCopy = in;
        int pos = 0;
        // Eleven blocks of 512 and one of 368 make 6000. The long calls above, 2048 and 3952, are
        // 4 blocks and 7 blocks plus 368, so the same 512-sample boundaries occur in both runs.
        for (const int len : {512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 368})
        {
            pieces->process(inCopy.data() + pos, b.data() + pos, len);
            pos += len;
        }
        EXPECT_EQ(a, b) << rate;
    }
}

TEST(Island, ProcessingInPlaceMatchesSeparateBuffers)
{
    const auto in = noise(4096);
    const auto separate = identityPedal(44100.0, 256);
    const auto inPlace = identityPedal(44100.0, 256);
    std::vector<double> out(in.size());
    auto source = in;
    auto buffer = in;
    for (int pos = 0; pos < 4096; pos += 256)
    {
        separate->process(source.data() + pos, out.data() + pos, 256);
        // Input and output are the same memory, so the wrapper must have read a sample before it
        // writes over it.
        inPlace->process(buffer.data() + pos, buffer.data() + pos, 256);
    }
    EXPECT_EQ(out, buffer);
}

TEST(Island, ProcessAllocatesNothingAfterPrepare)
{
    // These rates cover the filter on the model side, the filter on the host side, and no
    // resampling at all.
    for (const double rate : {44100.0, 96000.0, 48000.0})
    {
        const auto pedal = identityPedal(rate, 512);
        // Many blocks are needed because the model's share varies: 512 samples at 44100 correspond
        // to about 557.3 at 48000, so the run length cannot be the same in every block.
        auto in = noise(512 * 200);
        std::vector<double> out(in.size());
        const alloc_count::Scope counter;
        for (size_t pos = 0; pos < in.size(); pos += 512)
            pedal->process(in.data() + pos, out.data() + pos, 512);
        EXPECT_EQ(counter.count(), 0u) << rate;
    }
}

TEST(Island, TwoChannelsRunTogetherGiveWhatEachGivesAlone)
{
    // One pedal's two channels share the resampling's bookkeeping while they stand in step; each
    // must still give exactly its own output. The right channel's model starts a block late in
    // the second case, so the two are out of step and must fall back to running alone.
    for (const double rate : {44100.0, 96000.0, 22050.0, 48000.0})
        for (const bool startInStep : {true, false})
        {
            std::unique_ptr<ResamplingNAM> together[2], alone[2];
            // Four separate instances are loaded, so no model state is shared between the paired
            // and the lone runs.
            for (auto* set : {&together, &alone})
                for (auto& model : *set)
                    model = profiles::loadProfileByIndex(7, rate, 512);
            const auto left = noise(512 * 40, 5), right = noise(512 * 40, 6);
            std::vector<double> outTogether[2], outAlone[2];
            for (auto* outs : {&outTogether, &outAlone})
                for (auto& o : *outs)
                    o.assign(left.size(), 0.0);

            int start = 0;
            // Only the left model advances by 300 samples, in both sets alike, so each set enters
            // the loop below with the same offset between its channels.
            if (!startInStep)
                for (auto* set : {&together, &alone})
                {
                    (*set)[0]->process(const_cast<double*>(left.data()), outTogether[0].data(), 300);
                    start = 300;
                }
            // Pieces run 1, 98, 195, 292, 389, 486, 583, 171 and so on, so they shift against any
            // internal boundary and sometimes exceed the 512 prepared.
            for (int piece = 1; start < static_cast<int>(left.size());
                 start += piece, piece = piece % 509 + 97)
            {
                piece = std::min(piece, static_cast<int>(left.size()) - start);
                // The paired and lone runs read the same buffers, so the comparison relies on
                // process leaving its input unwritten.
                auto* l = const_cast<double*>(left.data()) + start;
                auto* r = const_cast<double*>(right.data()) + start;
                const alloc_count::Scope counter;
                ResamplingNAM::processPair(*together[0], l, outTogether[0].data() + start, *together[1], r,
                                           outTogether[1].data() + start, piece);
                // Read before the lone runs, so the count covers processPair alone.
                ASSERT_EQ(counter.count(), 0u);
                alone[0]->process(l, outAlone[0].data() + start, piece);
                alone[1]->process(r, outAlone[1].data() + start, piece);
            }
            // Both sets wrote their 300-sample lead-in to outTogether, leaving zeros in outAlone;
            // the copy keeps that stretch out of the comparison. The right channel is zero there
            // in both.
            if (!startInStep)
                std::copy_n(outTogether[0].data(), 300, outAlone[0].data());
            EXPECT_EQ(outTogether[0], outAlone[0]) << rate << (startInStep ? " in step" : " out of step");
            EXPECT_EQ(outTogether[1], outAlone[1]) << rate << (startInStep ? " in step" : " out of step");
            // At 48000 the islands are inactive and do not count as in step, even when both
            // channels started together.
            EXPECT_EQ(together[0]->getIsland().inStepWith(together[1]->getIsland()),
                      startInStep && rate != 48000.0)
                << rate;
        }
}

TEST(Island, TheWetSignalIsDelayedByItsComputedDelay)
{
    // The built-in profiles' 48 kHz and users' captures at other rates: the measured delay of the
    // wet signal is the computed one. The reported latency is that, rounded; for 48 kHz models it
    // keeps the figure hosts and saved sessions have seen, within a sample and a half of it.
    const struct
    {
        double model, host;
    } pairs[] = {{48000, 44100}, {48000, 88200},  {48000, 96000}, {44100, 48000},
                 {44100, 96000}, {44100, 22050},  {44100, 8000},  {88200, 44100},
                 {96000, 48000}, {96000, 192000}, {16000, 48000}, {192000, 44100}};
    for (const auto& pair : pairs)
    {
        auto pedal = std::make_unique<ResamplingNAM>(std::make_unique<GainModel>(1.0, pair.model), pair.host);
        pedal->Reset(pair.host, 256);
        // Noise through two 1 kHz poles: where a guitar's energy is, and where the filters' delay
        // is their delay at low frequencies.
        auto in = noise(48000);
        // A one-pole smoother's coefficient for 1 kHz at the host rate, about 0.877 at 48000. Its
        // weights sum to 1, so low frequencies keep their level.
        const double pole = std::exp(-2.0 * 3.14159265 * 1000.0 / pair.host);
        // Works in place: in[i - 1] is already filtered when it is read, which makes the smoother
        // recursive. The second pass adds the second pole.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 1; i < in.size(); ++i)
                in[i] = pole * in[i - 1] + (1.0 - pole) * in[i];
        std::vector<double> out(in.size());
        // 48000 is not a multiple of 256, so the last call gets the remaining 128 samples.
        for (size_t pos = 0; pos < in.size(); pos += 256)
            pedal->process(in.data() + pos, out.data() + pos,
                           static_cast<int>(std::min<size_t>(256, in.size() - pos)));
        const double computed = FixedRateNamIsland::signalDelay(pair.host, pair.model);
        EXPECT_NEAR(measuredDelay(in, out, 200), computed, 0.25) << pair.model << " in " << pair.host;
        if (pair.model == 48000)
            EXPECT_NEAR(pedal->getLatency(), computed, 1.5) << pair.host;
        else
            EXPECT_EQ(pedal->getLatency(), std::lround(computed)) << pair.model << " in " << pair.host;
    }
}

TEST(Island, LagrangeReadEqualsJuceLagrangeInterpolatorReadInPieces)
{
    std::vector<float> input(4000);
    juce::Random rng(11);
    for (auto& x : input)
        x = 2.0f * rng.nextFloat() - 1.0f;

    for (const double ratio : {44100.0 / 48000.0, 48000.0 / 44100.0, 2.0, 0.5, 1.0833, 1.0, 2.7, 4.0, 0.3})
    {
        // Each output uses up ratio input samples, so stopping 8 short keeps the reads inside the
        // input: at ratio 2.0, 1996 outputs take about 3992 of 4000.
        const int outputs = static_cast<int>((input.size() - 8) / ratio);
        std::vector<float> expected(static_cast<size_t>(outputs));
        juce::LagrangeInterpolator reference;
        reference.process(ratio, input.data(), expected.data(), outputs);

        // Read in uneven pieces: the ring and phase must carry across calls.
        float ring[5] = {};
        int index = 0;
        // Together with the zeroed ring and index 0, this is the state a new
        // juce::LagrangeInterpolator starts from; at 1.0 an input sample is pushed before the
        // first output.
        double phase = 1.0;
        std::vector<float> actual(static_cast<size_t>(outputs));
        size_t taken = 0;
        for (int done = 0, piece = 1; done < outputs; done += piece, piece = piece % 37 + 5)
        {
            piece = std::min(piece, outputs - done);
            // read returns how many inputs it consumed, and the next piece must start exactly
            // there or samples would be skipped or repeated.
            taken += quillfen_sound::lagrange::read(ring, index, phase, input.data() + taken,
                                                    actual.data() + done, piece, ratio);
        }
        for (int j = 0; j < outputs; ++j)
            ASSERT_EQ(actual[static_cast<size_t>(j)], expected[static_cast<size_t>(j)])
                << "ratio " << ratio << " sample " << j;
    }
}

TEST(Island, APlannedReadIsTheReadItself)
{
    // Two reads' phase walks worked out ahead side by side must be the walks the reads would take:
    // the same points, pushes and phase after; a plan for another phase is not taken.
    std::vector<float> input(6000);
    juce::Random rng(5);
    for (auto& x : input)
        x = 2.0f * rng.nextFloat() - 1.0f;
    namespace lg = quillfen_sound::lagrange;
    // The counts differ within each case, so one walk ends before the other, and the last case
    // plans a walk with no outputs at all.
    const struct
    {
        double stepA, stepB;
        int countA, countB;
    } cases[] = {{44100.0 / 48000.0, 48000.0 / 44100.0, 557, 512}, {2.0, 0.5, 64, 1000}, {1.0833, 4.0, 1, 0}};
    for (const auto& c : cases)
    {
        // Every call starts from a silent ring, so results depend only on phase, step and plan.
        // The phase is taken by reference so that its end value can be compared as well.
        const auto read = [&](double step, int count, double& phase, const lg::PlannedWalk* plan)
        {
            float ring[5] = {};
            int index = 0;
            std::vector<float> out(static_cast<std::size_t>(count));
            const lg::Stream streams[1] = {{ring, &index, input.data(), out.data()}};
            const std::size_t taken = lg::readTogether(streams, phase, count, step, plan);
            return std::make_pair(out, taken);
        };
        auto plans = std::make_unique<std::array<lg::PlannedWalk, 2>>();
        lg::planWalks((*plans)[0], 0.25, c.stepA, c.countA, (*plans)[1], 1.0, c.stepB, c.countB);
        // Each read advances its own phase variable, and the planned ones must start at the very
        // phases given to planWalks.
        double walkedA = 0.25, plannedA = 0.25, walkedB = 1.0, plannedB = 1.0;
        EXPECT_EQ(read(c.stepA, c.countA, plannedA, &(*plans)[0]), read(c.stepA, c.countA, walkedA, nullptr));
        EXPECT_EQ(read(c.stepB, c.countB, plannedB, &(*plans)[1]), read(c.stepB, c.countB, walkedB, nullptr));
        EXPECT_EQ(plannedA, walkedA);
        EXPECT_EQ(plannedB, walkedB);
        // Planned for phase 0.25, read from 0.5: the plan is not taken.
        double other = 0.5, otherWalked = 0.5;
        EXPECT_EQ(read(c.stepA, c.countA, other, &(*plans)[0]),
                  read(c.stepA, c.countA, otherWalked, nullptr));
        EXPECT_EQ(other, otherWalked);
    }
}

TEST(Island, WrapperWithoutModelLeavesOutputAlone)
{
    // Reset is not called, so process must cope with neither a model nor any preparation.
    ResamplingNAM empty(nullptr, 44100.0);
    // Input and output hold different values, so passing the input through or clearing the output
    // would both be noticed.
    std::vector<double> in(64, 0.5), out(64, -2.0);
    empty.process(in.data(), out.data(), 64);
    EXPECT_EQ(out, std::vector<double>(64, -2.0));
    EXPECT_EQ(empty.getEncapsulatedSampleRate(), 48000.0);
    // The overload that takes channel pointers must leave the output alone too.
    double* ins[] = {in.data()};
    double* outs[] = {out.data()};
    empty.process(ins, outs, 64);
    EXPECT_EQ(out, std::vector<double>(64, -2.0));
}
