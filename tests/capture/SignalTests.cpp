// The capture signal: its layout at every rate it is made at, its levels, and playing whose
// energy sits low, as a guitar's does.

#include <gtest/gtest.h>

#include <cmath>

#include "CaptureSignal.h"

using namespace capture;

namespace
{
// Energy share of x below f, by a fourth-order Butterworth low-pass (two RBJ sections).
double shareBelow(const std::vector<float>& x, std::size_t begin, std::size_t end, double f, double rate)
{
    constexpr double pi = 3.14159265358979323846;
    double total = 0, low = 0;
    double z[2][2] = {};
    const double qs[2] = {0.5412, 1.3066};
    for (std::size_t i = begin; i < end; ++i)
    {
        double v = x[i];
        total += v * v;
        for (int s = 0; s < 2; ++s)
        {
            const double w = 2 * pi * f / rate, alpha = std::sin(w) / (2 * qs[s]), c = std::cos(w),
                         a0 = 1 + alpha;
            const double b0 = (1 - c) / 2 / a0, b1 = (1 - c) / a0, a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
            const double y = b0 * v + z[s][0];
            z[s][0] = b1 * v - a1 * y + z[s][1];
            z[s][1] = b0 * v - a2 * y;
            v = y;
        }
        low += v * v;
    }
    return low / total;
}
} // namespace

TEST(CaptureSignal, HasItsLayoutAtEveryRate)
{
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        const auto s = makeCaptureSignal(rate);
        const double seconds = static_cast<double>(s.samples.size()) / rate;
        EXPECT_GT(seconds, 170.0);
        EXPECT_LT(seconds, 190.0);
        float peak = 0;
        for (const float v : s.samples)
            peak = std::max(peak, std::abs(v));
        EXPECT_LE(peak, 0.9f);
        EXPECT_GE(peak, 0.8f);
        // Sections in order, end to end, with silence before the first marker and after the last.
        std::size_t at = 0;
        for (const auto& sec : s.sections)
        {
            EXPECT_EQ(sec.begin, at) << sec.name;
            EXPECT_GT(sec.end, sec.begin) << sec.name;
            at = sec.end;
        }
        EXPECT_EQ(at, s.samples.size());
        EXPECT_EQ(s.section("marker-start").begin, s.startMarker);
        EXPECT_EQ(s.section("marker-end").begin, s.endMarker);
        EXPECT_GE(s.section("validation").end - s.section("validation").begin,
                  static_cast<std::size_t>(20 * rate));
        for (const char* quiet : {"lead-in", "silence", "tail"})
        {
            const auto& sec = s.section(quiet);
            for (std::size_t i = sec.begin; i < sec.end; ++i)
                ASSERT_EQ(s.samples[i], 0.0f) << quiet;
        }
    }
}

TEST(CaptureSignal, PlaysLikeAGuitarAtDiLevels)
{
    const auto s = makeCaptureSignal(48000);
    for (const char* part : {"playing", "validation"})
    {
        SCOPED_TRACE(part);
        const auto& sec = s.section(part);
        // Recorded electric guitar has about four fifths of its energy below 500 Hz.
        const double low = shareBelow(s.samples, sec.begin, sec.end, 500.0, 48000);
        EXPECT_GT(low, 0.7);
        EXPECT_LT(low, 0.95);
        // Second by second, peaks from soft picking to a hot pickup's hardest attack.
        double quietest = 0, loudest = -200;
        for (std::size_t i = sec.begin; i + 48000 <= sec.end; i += 48000)
        {
            float peak = 0;
            for (std::size_t k = i; k < i + 48000; ++k)
                peak = std::max(peak, std::abs(s.samples[k]));
            const double db = 20 * std::log10(peak + 1e-9);
            quietest = std::min(quietest, db);
            loudest = std::max(loudest, db);
        }
        EXPECT_LT(quietest, -18.0);
        EXPECT_GT(loudest, -3.0);
    }
    EXPECT_EQ(makeCaptureSignal(48000).samples, s.samples) << "the same rate gives the same samples";
}
