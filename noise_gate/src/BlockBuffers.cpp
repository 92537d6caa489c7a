/*
 * Resizes the rows and then takes each row's address again, because growing a row can move its
 * storage and leave the old pointer dangling.
 */
#include "noise_gate/BlockBuffers.h"

namespace dsp::noise_gate
{
void BlockBuffers::Resize(std::size_t numChannels, std::size_t frames)
{
    if (numChannels == rows.size() && frames == numFrames)
        return;

    rows.resize(numChannels);
    pointers.resize(numChannels);
    for (std::size_t c = 0; c < numChannels; ++c)
    {
        rows[c].resize(frames);
        pointers[c] = rows[c].data();
    }
    numFrames = frames;
}
} // namespace dsp::noise_gate
