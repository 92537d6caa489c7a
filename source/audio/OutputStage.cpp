#include "OutputStage.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "ChannelLink.h"
#include "FloatLanes.h"
#include "SampleBlocks.h"

namespace
{
using Chain = OutputStage::ToneChain<OutputStage::Section>;
using Lanes = ToneSectionOf<float_lanes::Two>;
constexpr std::size_t numBands = Chain::count;

bool sameState(const Chain& a, const Chain& b) noexcept
{
    for (std::size_t k = 0; k < numBands; ++k)
        if (!a.bands[k].sameStateAs(b.bands[k]))
            return false;
    return true;
}

// One channel through its chain. The chain is a local copy: the compiler cannot keep filter state
// in registers while it stores through an output pointer that might point at it. The output is
// bounded afterwards, the whole block on vectors (per sample, its compares are branches in the
// loop).
template <unsigned Active>
void runChannel(Chain& chain, const double* in, float* out, int n, float gain, const float* gainRamp) noexcept
{
    if (gainRamp != nullptr)
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(chain.template step<Active>(in[i], static_cast<double>(gainRamp[i])));
    else
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float>(chain.template step<Active>(in[i], static_cast<double>(gain)));
    sample_blocks::bounded(out, n);
}

// Two channels in one pass, one vector lane each: their recursions are independent, and every
// lane does the scalar arithmetic, so each channel's result is the same as its own run.
template <unsigned Active>
void runLanes(Chain (&chains)[2], const double* const* in, float* const* out, int n, float gain) noexcept
{
    using Two = float_lanes::Two;
    OutputStage::ToneChain<Lanes> lanes;
    for (std::size_t k = 0; k < numBands; ++k)
    {
        const auto& l = chains[0].bands[k];
        const auto& r = chains[1].bands[k];
        lanes.bands[k] = {Two{l.b0, r.b0}, Two{l.c1, r.c1}, Two{l.c2, r.c2}, Two{l.a1, r.a1},
                          Two{l.a2, r.a2}, Two{l.s1, r.s1}, Two{l.s2, r.s2}};
    }

    const Two gains = {static_cast<double>(gain), static_cast<double>(gain)};
    for (int i = 0; i < n; ++i)
    {
        const Two x = {in[0][i], in[1][i]};
        const Two y = lanes.template step<Active>(x, gains);
        out[0][i] = static_cast<float>(y[0]);
        out[1][i] = static_cast<float>(y[1]);
    }
    sample_blocks::bounded(out[0], n);
    sample_blocks::bounded(out[1], n);
    for (std::size_t k = 0; k < numBands; ++k)
        for (std::size_t c = 0; c < 2; ++c)
        {
            chains[c].bands[k].s1 = lanes.bands[k].s1[c];
            chains[c].bands[k].s2 = lanes.bands[k].s2[c];
        }
}

// The tone bands that must run for these chains: a band is left out only when it passes its input
// through on every channel. A band left out rests at exactly zero.
unsigned activeBands(Chain* chains, int numChannels) noexcept
{
    unsigned active = 0;
    for (std::size_t k : {Chain::lowShelf, Chain::highShelf, Chain::midPeak})
    {
        bool through = true;
        for (int c = 0; c < numChannels; ++c)
            through = through && chains[c].bands[k].passesThrough();
        if (through)
            for (int c = 0; c < numChannels; ++c)
                chains[c].bands[k].reset();
        else
            active |= 1u << k;
    }
    return active;
}

// Runs `run` with the band set as a compile-time constant: each of the eight sets gets its own loop.
template <typename Run, unsigned... Sets>
void withBands(unsigned active, Run&& run, std::integer_sequence<unsigned, Sets...>) noexcept
{
    ((active == Sets ? run(std::integral_constant<unsigned, Sets>{}) : void()), ...);
}
} // namespace

void OutputStage::prepare(const Coefficients& highPass) noexcept
{
    for (auto& chain : channels)
        chain.bands[Chain::highPass].setCoefficients(highPass);
    reset();
}

void OutputStage::reset() noexcept
{
    for (auto& chain : channels)
        for (auto& section : chain.bands)
            section.reset();
}

void OutputStage::setTone(const Coefficients& lowShelf, const Coefficients& highShelf,
                          const Coefficients& midPeak) noexcept
{
    for (auto& chain : channels)
    {
        chain.bands[Chain::lowShelf].setCoefficients(lowShelf);
        chain.bands[Chain::highShelf].setCoefficients(highShelf);
        chain.bands[Chain::midPeak].setCoefficients(midPeak);
    }
}

void OutputStage::process(const double* const* in, float* const* out, int numChannels, int n, float gain,
                          const float* gainRamp) noexcept
{
    Chain chains[2] = {channels[0], channels[1]};
    const unsigned active = activeBands(chains, numChannels);
    const bool twins =
        numChannels == 2 && sameState(chains[0], chains[1]) && channel_link::sameSamples(in[0], in[1], n);
    static_assert(Chain::allTones == 7);
    withBands(
        active,
        [&](auto bands)
        {
            if (numChannels == 2 && !twins && gainRamp == nullptr)
                runLanes<bands()>(chains, in, out, n, gain);
            else
                for (int c = 0; c < (twins ? 1 : numChannels); ++c)
                    runChannel<bands()>(chains[c], in[c], out[c], n, gain, gainRamp);
        },
        std::make_integer_sequence<unsigned, Chain::allTones + 1>{});
    if (twins)
    {
        std::copy_n(out[0], n, out[1]);
        chains[1] = chains[0];
    }

    for (std::size_t c = 0; c < static_cast<std::size_t>(numChannels); ++c)
        for (std::size_t k = 0; k < numBands; ++k)
        {
            channels[c].bands[k].takeStateFrom(chains[c].bands[k]);
            channels[c].bands[k].recoverIfBroken();
        }
}

void OutputStage::processSilent(int channel, float* data, int n) noexcept
{
    auto& highPass = channels[static_cast<std::size_t>(channel)].bands[Chain::highPass];
    for (int i = 0; i < n; ++i)
        data[i] = static_cast<float>(highPass.process(static_cast<double>(data[i])));
    sample_blocks::bounded(data, n);
    highPass.recoverIfBroken();
}
