// The painted panel: segmented meters, RMS and peak lines, dB readouts, profile names, the flat
// fallback, and the timer's meter ballistics.

#include <cmath>

#include "EditorTestSupport.h"

using Editor = CobblewortAudioProcessorEditor;
using editor_test::colourNear;

namespace
{
// Input-left meter at 1000 x 800: (32, 165, 14, 550).
constexpr int meterX = 32, meterY = 165, meterW = 14, meterH = 550;

juce::Point<int> segmentCentre(int i)
{
    const float pitch = meterH / 30.0f;
    const float top = meterY + meterH - i * pitch + 1.35f / 2.0f;
    return {meterX + meterW / 2, static_cast<int>(top + (pitch - 1.35f) / 2.0f)};
}

juce::Colour expectedSegmentColour(int i)
{
    const int k = i - 1;
    return juce::Colour(static_cast<juce::uint8>(72 + 3 * k), static_cast<juce::uint8>(96 + 113 * k / 29),
                        static_cast<juce::uint8>(45 + 2 * k));
}

int litSegments(const juce::Image& image)
{
    int lit = 0;
    bool gap = false;
    for (int i = 1; i <= 30; ++i)
    {
        const auto pixel = image.getPixelAt(segmentCentre(i).x, segmentCentre(i).y);
        if (!colourNear(pixel, expectedSegmentColour(i), 2))
        {
            gap = true;
            continue;
        }
        EXPECT_FALSE(gap) << "segment " << i << " is lit above an unlit one";
        ++lit;
    }
    return lit;
}

bool hasGreenInk(const juce::Image& image)
{
    // Unlit segments, plate and RMS line are grey; any clearly green pixel is a peak line or segment.
    for (int y = meterY - 3; y <= meterY + meterH + 3; ++y)
    {
        const auto c = image.getPixelAt(meterX + meterW / 2, y);
        if (c.getGreen() > c.getRed() + 25 && c.getGreen() > c.getBlue() + 50)
            return true;
    }
    return false;
}
} // namespace

TEST_F(EditorFixture, MeterLightsSegmentsByTheMeterLaw)
{
    const struct
    {
        float db;
        int lit;
    } cases[] = {{-70.0f, 0}, {-60.0f, 0}, {-36.0f, 7}, {-12.0f, 15}, {-0.1f, 29}, {0.0f, 30}, {3.0f, 30}};

    for (const auto& c : cases)
    {
        // RMS on the floor keeps its line out of the way of the segments under test.
        EditorTestAccess::setDisplayedInput(*editor, c.db, -60.0f);
        const auto image = render();
        EXPECT_EQ(litSegments(image), c.lit) << c.db << " dB";
    }
}

TEST_F(EditorFixture, SegmentColoursRampFromDarkToAccentGreen)
{
    EditorTestAccess::setDisplayedInput(*editor, 0.0f, -60.0f);
    const auto image = render();
    const auto at = [&](int i) { return image.getPixelAt(segmentCentre(i).x, segmentCentre(i).y); };
    EXPECT_TRUE(colourNear(at(1), juce::Colour(0xFF48602D), 0));
    EXPECT_TRUE(colourNear(at(15), juce::Colour(0xFF729649), 0));
    EXPECT_TRUE(colourNear(at(30), juce::Colour(0xFF9FD167), 0));
}

TEST_F(EditorFixture, PeakLineOnlyAboveTheFloorAndRmsLineOverhangs)
{
    EditorTestAccess::setDisplayedInput(*editor, -60.0f, -60.0f);
    EXPECT_FALSE(hasGreenInk(render()));

    // At -24 dB the peak is 3/8 up the meter, between lit segments and unlit ones.
    EditorTestAccess::setDisplayedInput(*editor, -24.0f, -60.0f);
    const auto withPeak = render();
    const int peakY = meterY + meterH - static_cast<int>(std::lround(0.375 * meterH));
    bool found = false;
    for (int y = peakY - 1; y <= peakY + 1; ++y)
        found = found || colourNear(withPeak.getPixelAt(meterX + 3, y), juce::Colour(0xFF9FD167), 12);
    EXPECT_TRUE(found);

    // The RMS line at -12 dB sits half way up and reaches 2 pixels past each side at scale 1.
    const int rmsY = meterY + meterH / 2;
    EditorTestAccess::setDisplayedInput(*editor, -60.0f, -60.0f);
    const auto before = render();
    EditorTestAccess::setDisplayedInput(*editor, -60.0f, -12.0f);
    const auto after = render();
    for (int x : {meterX - 2, meterX + meterW / 2, meterX + meterW + 1})
        EXPECT_GT(after.getPixelAt(x, rmsY).getBrightness(),
                  before.getPixelAt(x, rmsY).getBrightness() + 0.1f)
            << "x " << x;
    for (int x : {meterX - 4, meterX + meterW + 3})
        EXPECT_EQ(after.getPixelAt(x, rmsY), before.getPixelAt(x, rmsY)) << "x " << x;
}

TEST(Readout, ShowsTheLouderChannelWithOneDecimal)
{
    EXPECT_EQ(Editor::readoutText(-60.0f, -70.0f), "-60dB");
    EXPECT_EQ(Editor::readoutText(-59.96f, -80.0f), "-60dB");
    EXPECT_EQ(Editor::readoutText(-59.94f, -80.0f), "-59.9dB");
    EXPECT_EQ(Editor::readoutText(-20.04f, -3.96f), "-4.0dB");
    EXPECT_EQ(Editor::readoutText(-6.0f, -6.0f), "-6.0dB");
    EXPECT_EQ(Editor::readoutText(1.5f, -3.0f), "1.5dB");
}

TEST_F(EditorFixture, ReadoutDrawsTheDisplayedPeakAtBothMeterPairs)
{
    // Input readout (16, 730, 66, 34) and output readout (918, 730, 66, 34); the text is drawn in
    // near-white over a dark box. Each shows its own pair's peak and only that.
    const juce::Rectangle<int> inputReadout(16, 730, 66, 34), outputReadout(918, 730, 66, 34);
    const auto brightPixels = [&](const juce::Image& image, juce::Rectangle<int> readout)
    {
        int n = 0;
        for (int y = readout.getY(); y < readout.getBottom(); ++y)
            for (int x = readout.getX(); x < readout.getRight(); ++x)
                n += image.getPixelAt(x, y).getBrightness() > 0.8f ? 1 : 0;
        return n;
    };
    EditorTestAccess::setDisplayedInput(*editor, -60.0f, -60.0f);
    EditorTestAccess::setDisplayedOutput(*editor, -60.0f, -60.0f);
    const auto quiet = render();
    EditorTestAccess::setDisplayedInput(*editor, -4.0f, -60.0f);
    const auto loudIn = render();
    EditorTestAccess::setDisplayedInput(*editor, -60.0f, -60.0f);
    EditorTestAccess::setDisplayedOutput(*editor, -4.0f, -60.0f);
    const auto loudOut = render();
    for (const auto& readout : {inputReadout, outputReadout})
        EXPECT_GT(brightPixels(quiet, readout), 20);
    // "-4.0dB" has more ink than "-60dB".
    EXPECT_GT(brightPixels(loudIn, inputReadout), brightPixels(quiet, inputReadout));
    EXPECT_EQ(brightPixels(loudIn, outputReadout), brightPixels(quiet, outputReadout));
    EXPECT_GT(brightPixels(loudOut, outputReadout), brightPixels(quiet, outputReadout));
    EXPECT_EQ(brightPixels(loudOut, inputReadout), brightPixels(quiet, inputReadout));
}

TEST_F(EditorFixture, ProfileNameIsDrawnInMagentaWithAChevron)
{
    const auto image = render();
    const auto magentaIn = [&](juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += colourNear(image.getPixelAt(x, y), juce::Colour(0xFFDC49AE), 6) ? 1 : 0;
        return n;
    };
    // Name band and chevron of Pedal A: area (182, 526, 156, 78), chevron tip 4 px above its bottom.
    EXPECT_GT(magentaIn({192, 545, 136, 40}), 100);
    EXPECT_GT(magentaIn({254, 590, 12, 10}), 4);
    EXPECT_GT(magentaIn({666, 545, 136, 40}), 100);
}

TEST_F(EditorFixture, EveryProfileNameFitsWithinItsArea)
{
    // The name shrinks until it takes at most 95 % of the 156-pixel area, so its ink keeps clear of
    // the area's edges; unfitted, the framework would squash it right up to them.
    auto* parameter = processor->parameters.getParameter("pedalAProfile");
    const int n = CobblewortAudioProcessor::getProfileNames().size();
    for (int index = 0; index < n; ++index)
    {
        parameter->setValueNotifyingHost(static_cast<float>(index) / static_cast<float>(n - 1));
        const auto image = render();
        int left = 1000, right = -1, top = 800, bottom = -1;
        for (int y = 530; y < 590; ++y)
            for (int x = 150; x < 370; ++x)
                if (colourNear(image.getPixelAt(x, y), juce::Colour(0xFFDC49AE), 40))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        SCOPED_TRACE(CobblewortAudioProcessor::getProfileNames()[index]);
        EXPECT_GE(left, 182 + 3);
        EXPECT_LE(right, 338 - 3);
        EXPECT_GE(bottom - top, 16); // not squashed below the 18-point floor
    }
}

TEST_F(EditorFixture, MissingBackgroundFallsBackToAFlatFill)
{
    EditorTestAccess::dropBackground(*editor);
    const auto image = render();
    EXPECT_TRUE(colourNear(image.getPixelAt(500, 20), juce::Colour(0xFF181716), 0));
    EXPECT_TRUE(colourNear(image.getPixelAt(990, 400), juce::Colour(0xFF181716), 0));
}

//==============================================================================
TEST_F(EditorFixture, PeakDisplayFallsAFixedStepPerTickAndJumpsBackUp)
{
    double now = EditorTestAccess::lastTick(*editor);
    const auto tickWithPeak = [&](float db)
    {
        processor->inputPeakDb[0] = db;
        editor->tick(now += 1000.0 / 24.0);
        return EditorTestAccess::displayedInputPeak(*editor, 0);
    };

    EXPECT_FLOAT_EQ(tickWithPeak(-10.0f), -10.0f);
    EXPECT_NEAR(tickWithPeak(-10.5f), -11.8f, 1e-5f);
    EXPECT_FLOAT_EQ(tickWithPeak(-10.5f), -10.5f);
    EXPECT_FLOAT_EQ(tickWithPeak(-10.5f), -10.5f); // equal keeps
    // The slot is taken: the processor sees the floor until it measures again.
    EXPECT_FLOAT_EQ(processor->inputPeakDb[0].load(), -60.0f);
    // The fall does not stop at the new level, only at the floor.
    EXPECT_NEAR(tickWithPeak(-60.0f), -12.3f, 1e-5f);
    for (int i = 0; i < 40; ++i)
        tickWithPeak(-60.0f);
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedInputPeak(*editor, 0), -60.0f);
    // The other channels follow their own slots.
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedInputPeak(*editor, 1), -60.0f);
}

TEST_F(EditorFixture, RmsDisplayFallsByElapsedTimeCappedAtAQuarterSecond)
{
    double now = EditorTestAccess::lastTick(*editor);
    processor->inputRmsDb[1] = 0.0f;
    editor->tick(now += 10.0);
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedInputRms(*editor, 1), 0.0f);

    processor->inputRmsDb[1] = -60.0f;
    editor->tick(now += 100.0); // 40 dB/s for 0.1 s
    EXPECT_NEAR(EditorTestAccess::displayedInputRms(*editor, 1), -4.0f, 1e-4f);

    editor->tick(now += 30000.0); // a stall counts as 0.25 s at most
    EXPECT_NEAR(EditorTestAccess::displayedInputRms(*editor, 1), -14.0f, 1e-4f);

    processor->inputRmsDb[1] = -15.0f;
    editor->tick(now += 250.0); // never below the current level
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedInputRms(*editor, 1), -15.0f);
    EXPECT_FLOAT_EQ(processor->inputRmsDb[1].load(), -15.0f); // RMS is read, not taken

    processor->inputRmsDb[1] = -60.0f;
    editor->tick(now - 5000.0); // a clock going backwards counts as no time
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedInputRms(*editor, 1), -15.0f);
}

TEST_F(EditorFixture, TickFeedsOutputMetersFromTheOutputSlots)
{
    processor->outputPeakDb[1] = -3.0f;
    editor->tick(EditorTestAccess::lastTick(*editor) + 40.0);
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedOutputPeak(*editor, 1), -3.0f);
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedOutputPeak(*editor, 0), -60.0f);
    EXPECT_FLOAT_EQ(EditorTestAccess::displayedInputPeak(*editor, 1), -60.0f);
}
