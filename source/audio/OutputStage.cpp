#include "OutputStage.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "ChannelLink.h"
#include "RBJBiquadLanes.h"
#include "SampleGuard.h"

namespace
{
using Chain = OutputStage::ToneChain<OutputStage::Section>;
using Lanes = RBJBiquadLanes<2, double>;
constexpr std::size_t numBands = Chain::count;

bool sameState(const Chain& a, const Chain& b) noexcept
{
    for (std::size_t k = 0; k < numBands; ++k)
        if (!a.bands[k].sameStateAs(b.bands[k]))
            return false;
    return true;
}

// A chain's result as an output sample: bounded, in single precision.
float toOutput(double y) noexcept
{
    return sample_guard::bounded(static_cast<float>(y));
}

// One channel through its chain. The chain is a local copy: the compiler cannot keep filter state
// in registers while it stores through an output pointer that might point at it.
template <unsigned Active>
void runChannel(Chain& chain, const double* in, float* out, int n, float gain, const float* gainRamp) noexcept
{
    if (gainRamp != nullptr)
        for (int i = 0; i < n; ++i)
            out[i] = toOutput(chain.template step<Active>(in[i], static_cast<double>(gainRamp[i])));
    else
        for (int i = 0; i < n; ++i)
            out[i] = toOutput(chain.template step<Active>(in[i], static_cast<double>(gain)));
}

// Two channels in one pass, one vector lane each: their recursions are independent, and every
// lane does the scalar arithmetic, so each channel's result is the same as its own run.
template <unsigned Active>
void runLanes(Chain (&chains)[2], const double* const* in, float* const* out, int n, float gain) noexcept
{
    const auto lanesOf = [&chains](std::size_t band)
    {
        OutputStage::Section* const pair[2] = {&chains[0].bands[band], &chains[1].bands[band]};
        return Lanes(pair);
    };
    OutputStage::ToneChain<Lanes> lanes{{lanesOf(0), lanesOf(1), lanesOf(2), lanesOf(3)}};
    static_assert(numBands == 4);

    const Lanes::Lanes gains = {static_cast<double>(gain), static_cast<double>(gain)};
    for (int i = 0; i < n; ++i)
    {
        const Lanes::Lanes x = {in[0][i], in[1][i]};
        const Lanes::Lanes y = lanes.template step<Active>(x, gains);
        out[0][i] = toOutput(y[0]);
        out[1][i] = toOutput(y[1]);
    }
    for (std::size_t k = 0; k < numBands; ++k)
    {
        OutputStage::Section* const pair[2] = {&chains[0].bands[k], &chains[1].bands[k]};
        lanes.bands[k].handBack(pair);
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
        data[i] = toOutput(highPass.process(static_cast<double>(data[i])));
    highPass.recoverIfBroken();
}
