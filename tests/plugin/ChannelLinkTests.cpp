// The rule every stage uses to let one channel's run serve both.

#include <gtest/gtest.h>

#include <vector>

#include "audio/ChannelLink.h"

TEST(ChannelLink, FollowsWhileTheSamplesMatchAndHandsTheStateOverOnceWhenTheyPart)
{
    const std::vector<double> left{0.1, -0.2, 0.3}, same = left, other{0.1, -0.2, 0.30000000000000004};
    struct Block
    {
        const std::vector<double>* second;
        int channels;
        bool follows;
        int splitsSoFar;
    };
    // Linked from the start: equal blocks keep the link, the first different one (or a block
    // with one channel) splits it once, and nothing relinks it but relink().
    const Block blocks[] = {{&same, 2, true, 0},
                            {&same, 2, true, 0},
                            {&other, 2, false, 1},
                            {&same, 2, false, 1},
                            {&other, 2, false, 1}};
    ChannelLink link;
    int splits = 0;
    for (const auto& b : blocks)
    {
        EXPECT_EQ(link.follows(left.data(), b.second->data(), b.channels, 3, [&] { ++splits; }), b.follows);
        EXPECT_EQ(splits, b.splitsSoFar);
    }
    link.relink();
    EXPECT_TRUE(link.follows(left.data(), same.data(), 2, 3, [&] { ++splits; }));
    EXPECT_FALSE(link.follows(left.data(), same.data(), 1, 3, [&] { ++splits; })) << "one channel splits";
    EXPECT_EQ(splits, 2);

    link.relink(false); // states not known to be equal: never follows, never splits
    EXPECT_FALSE(link.follows(left.data(), left.data(), 2, 3, [&] { ++splits; }));
    EXPECT_EQ(splits, 2);
}

TEST(ChannelLink, SameSamplesIsBitExact)
{
    const float a[] = {0.0f, 1.0f}, negativeZero[] = {-0.0f, 1.0f};
    EXPECT_TRUE(channel_link::sameSamples(a, a, 2));
    EXPECT_FALSE(channel_link::sameSamples(a, negativeZero, 2))
        << "a different sign bit is a different state";
    EXPECT_TRUE(channel_link::sameSamples(a, negativeZero, 0));
}
