#include <gtest/gtest.h>

#include <vector>

#include "audio/DelayLine.h"

TEST(DelayLine, DelaysByWholeSamplesAcrossAnyBlockSizes)
{
    // Delays shorter than, equal to and longer than the blocks, and one past the room it has
    // (clamped to the room): the output is the input shifted, with silence before it.
    const struct
    {
        int delay, expected;
    } cases[] = {{0, 0}, {1, 1}, {37, 37}, {64, 64}, {300, 300}, {600, 512}};
    for (const auto& c : cases)
    {
        DelayLine<float> line;
        line.prepare(512, c.delay);
        EXPECT_EQ(line.delay(), c.expected);
        std::vector<float> in(3000), out(3000);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(i + 1);
        const int blocks[] = {64, 1, 200, 7, 511, 64};
        for (int start = 0, b = 0; start < 3000; ++b)
        {
            const int n = std::min(blocks[b % 6], 3000 - start);
            line.process(in.data() + start, out.data() + start, n);
            start += n;
        }
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)],
                      i < c.expected ? 0.0f : static_cast<float>(i + 1 - c.expected))
                << "delay " << c.delay << " at " << i;
    }
}

TEST(DelayLine, ANewDelayStartsFromSilence)
{
    DelayLine<double> line;
    line.prepare(64, 8);
    std::vector<double> in(16, 1.0), out(16);
    line.process(in.data(), out.data(), 16);
    line.setDelay(4);
    line.process(in.data(), out.data(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(out[static_cast<std::size_t>(i)], i < 4 ? 0.0 : 1.0) << i;
}
