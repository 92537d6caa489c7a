#pragma once

#include <array>
#include <cstddef>

#include "ToneSection.h"

// The end of the chain, per channel: the tone stack (low shelf, high shelf, mid peak), the output
// gain and a fixed high-pass that keeps DC and rumble out of the host. The bands' order is written
// once, in ToneChain::step; one channel, two identical channels and two different ones (side by
// side in vector lanes) all run it.
class OutputStage
{
  public:
    // b0 b1 b2 a0 a1 a2, as juce::dsp::IIR designs them. The chain runs in double precision: its
    // shelves and its high-pass sit in the bass, where float sections are noisy (RBJBiquad.h).
    using Coefficients = std::array<double, 6>;
    using Section = ToneSection;

    // The fixed high-pass's design, for both channels; every state starts from silence.
    void prepare(const Coefficients& highPass) noexcept;
    void reset() noexcept;
    // New tone-stack designs. The running states stay, so a knob move does not click.
    void setTone(const Coefficients& lowShelf, const Coefficients& highShelf,
                 const Coefficients& midPeak) noexcept;

    // One block of numChannels (1 or 2) channels from in to out, bounded. gainRamp, when given,
    // holds one gain per sample; otherwise every sample takes `gain`. Two channels with the same
    // samples and the same filter states run once and share the result, bit for bit as two runs.
    void process(const double* const* in, float* const* out, int numChannels, int n, float gain,
                 const float* gainRamp) noexcept;

    // An output channel that carries no signal still runs its high-pass over the silence, so its
    // state is what it would be had it played along.
    void processSilent(int channel, float* data, int n) noexcept;

    // One channel's sections (or two channels' side by side, in lanes), in the order the signal
    // meets them.
    template <typename Section> struct ToneChain
    {
        enum Band : std::size_t
        {
            lowShelf,
            highShelf,
            midPeak,
            highPass,
            count
        };
        std::array<Section, count> bands;

        // Bit k of Active set: tone band k runs (a band that passes its input through is left out).
        template <unsigned Active, typename Sample> Sample step(Sample x, Sample gain) noexcept
        {
            if constexpr ((Active & (1u << lowShelf)) != 0)
                x = bands[lowShelf].process(x);
            if constexpr ((Active & (1u << highShelf)) != 0)
                x = bands[highShelf].process(x);
            if constexpr ((Active & (1u << midPeak)) != 0)
                x = bands[midPeak].process(x);
            return bands[highPass].process(gain * x);
        }
        static constexpr unsigned allTones = (1u << lowShelf) | (1u << highShelf) | (1u << midPeak);
    };

  private:
    std::array<ToneChain<Section>, 2> channels{};
};
