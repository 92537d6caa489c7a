#pragma once

#include <cstddef>
#include <cstring>

// A guitar on a stereo track sends the same samples left and right. Two channels whose states
// are equal and whose inputs are equal give equal outputs and end with equal states, so one run
// can serve both: the first channel runs, its output is copied, its state becomes the second's.
// Every stage with a state per channel shortcuts the second channel by this one rule, in one of
// two forms: a stage whose state is small compares the states each block (sameSamples with its
// own sameStateAs); a stage whose state is large (a model, a meter's window) keeps a ChannelLink.
namespace channel_link
{
// Whether the two channels of a block carry the same samples, bit for bit.
template <typename Sample> bool sameSamples(const Sample* a, const Sample* b, int n) noexcept
{
    return a == b || std::memcmp(a, b, static_cast<std::size_t>(n) * sizeof(Sample)) == 0;
}
} // namespace channel_link

// Whether the second channel's state still follows the first's: linked when the two were made
// equal (prepared, reset or copied together), and for as long as every block since has carried
// the same samples on both channels.
class ChannelLink
{
  public:
    // The two states are equal now (or, with false, no longer known to be).
    void relink(bool statesEqual = true) noexcept { linked = statesEqual; }
    bool isLinked() const noexcept { return linked; }

    // Asked once per block, before either channel moves: true when the second channel may take
    // the first's result for this block. The first block that does not qualify (different
    // samples, or one channel only) ends the link. The second channel has not run while linked,
    // so `split` runs first and hands it the first's state (which is what its own would be, bit
    // for bit); both run on their own from there.
    template <typename Sample, typename Split>
    bool follows(const Sample* first, const Sample* second, int numChannels, int n, Split split) noexcept
    {
        if (!linked)
            return false;
        if (numChannels == 2 && channel_link::sameSamples(first, second, n))
            return true;
        split();
        linked = false;
        return false;
    }

  private:
    bool linked = true;
};
