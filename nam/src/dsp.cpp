/*
 * Supplies the default behaviour models inherit: storing the buffer size, settling the state with
 * silence, and reporting optional levels. Reset sets the size through the virtual SetMaxBufferSize
 * before it prewarms, so a derived model has resized its buffers by the time prewarm calls its
 * process.
 */
#include "nam/dsp.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nam
{
DSP::DSP(int inputChannels, int outputChannels, double expectedRate)
    : numInputChannels(inputChannels), numOutputChannels(outputChannels), expectedSampleRate(expectedRate)
{
}

void DSP::prewarm()
{
    const int total = GetPrewarmSamples();
    if (total <= 0)
        return;

    // Feed silence in blocks no larger than the buffers were sized for.
    const int block = std::max(1, std::min(maxBufferSize > 0 ? maxBufferSize : 1024, 4096));
    std::vector<std::vector<double>> in(static_cast<size_t>(std::max(numInputChannels, 1)),
                                        std::vector<double>(static_cast<size_t>(block), 0.0));
    std::vector<std::vector<double>> out(static_cast<size_t>(std::max(numOutputChannels, 1)),
                                         std::vector<double>(static_cast<size_t>(block), 0.0));
    std::vector<double*> inPtrs, outPtrs;
    for (auto& c : in)
        inPtrs.push_back(c.data());
    for (auto& c : out)
        outPtrs.push_back(c.data());

    // The last block is cut to what remains: 10000 samples in blocks of 4096 run as 4096, 4096 and
    // 1808.
    for (int done = 0; done < total;)
    {
        const int n = std::min(block, total - done);
        // process receives writable input pointers, so the silence is restored before each call.
        for (auto& c : in)
            std::fill(c.begin(), c.end(), 0.0);
        process(inPtrs.data(), outPtrs.data(), n);
        done += n;
    }
}

void DSP::Reset(double /*sampleRate*/, int newMaxBufferSize)
{
    SetMaxBufferSize(newMaxBufferSize);
    if (prewarmOnReset)
        prewarm();
}

void DSP::SetMaxBufferSize(int newMaxBufferSize)
{
    // At least 1, since loops that advance by this size, such as ConvNet::process, would otherwise
    // never end.
    maxBufferSize = std::max(newMaxBufferSize, 1);
}

namespace
{
double valueOrThrow(const std::optional<double>& v, const char* what)
{
    if (!v)
        throw std::runtime_error(std::string("Model has no ") + what);
    return *v;
}
} // namespace

double DSP::GetLoudness() const
{
    return valueOrThrow(loudness, "loudness");
}
double DSP::GetInputLevel() const
{
    return valueOrThrow(inputLevel, "input level");
}
double DSP::GetOutputLevel() const
{
    return valueOrThrow(outputLevel, "output level");
}

// State copying is opt-in: a model that overrides neither method reports false from both.
bool DSP::CanCopyStateFrom(const DSP&) const
{
    return false;
}

bool DSP::CopyStateFrom(const DSP&)
{
    return false;
}
} // namespace nam
