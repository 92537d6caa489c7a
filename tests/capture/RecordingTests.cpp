// The checks on a recording of the capture signal: each bad recording gives its one-line reason;
// what can be fixed (a stereo file, inverted polarity) is fixed and said.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>

#include "CaptureSignal.h"
#include "Recording.h"
#include "Session.h"
#include "TestPedal.h"
#include "Wav.h"

using namespace capture;

namespace
{
constexpr double rate = 48000;

// Built on first use and then shared by the tests, as the signal is about three minutes long. It
// is const, so a test that spoils samples works on a recording instead.
const CaptureSignal& signal48k()
{
    static const CaptureSignal s = makeCaptureSignal(rate);
    return s;
}

// The pedal recorded 2.3 ms late with hiss at -90 dBFS.
Audio goodRecording(int latency = 110)
{
    Audio a;
    a.sampleRate = rate;
    a.channels.push_back(capture_test::recordThrough(signal48k().samples, rate, latency, -90.0));
    return a;
}

// Reads x at a speed 1 + ppm * 1e-6, as a recorder on its own clock would.
std::vector<float> drifted(const std::vector<float>& x, double ppm)
{
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        // At 20 ppm, output sample 25000 reads position 25000.5, halfway between two input
        // samples, and sample 1000000 reads 20 samples ahead.
        const double pos = static_cast<double>(i) * (1.0 + ppm * 1e-6);
        const auto k = static_cast<std::size_t>(pos);
        const double f = pos - static_cast<double>(k);
        // Linear interpolation needs the next sample too, so positions at or past the last one
        // give silence and the length stays the same.
        y[i] = k + 1 < x.size() ? static_cast<float>(x[k] * (1 - f) + x[k + 1] * f) : 0.0f;
    }
    return y;
}

struct BadCase
{
    const char* what;
    // Changes a good recording in place, in one respect, so that the reason can be traced to it.
    std::function<void(Audio&)> spoil;
    const char* expected; // a phrase of the reason
};
} // namespace

TEST(RecordingChecks, EachBadRecordingGivesItsReason)
{
    const auto& sig = signal48k();
    const std::vector<BadCase> cases = {
        {"another rate", [](Audio& a) { a.sampleRate = 44100; }, "at 44100 Hz but the signal at 48000 Hz"},
        {"cut short", [](Audio& a) { a.channels[0].resize(a.channels[0].size() / 2); },
         "record the whole signal"},
        {"far too long", [](Audio& a) { a.channels[0].resize(a.channels[0].size() + 20 * 48000, 0.0f); },
         "record the whole signal"},
        {"recording started 2 s early",
         [](Audio& a) { a.channels[0].insert(a.channels[0].begin(), 2 * 48000, 0.0f); },
         "start marker not found"},
        {"playback interrupted before the end",
         [&](Audio& a) {
             // Silence from a second before the end marker's place in the signal. The recorded
             // marker comes 110 samples later still, so it is wiped whole, while the length stays
             // right and can't be the reason given.
             std::fill(a.channels[0].begin() + static_cast<long>(sig.endMarker) - 48000, a.channels[0].end(),
                       0.0f);
         },
         "end marker not found"},
        {"20 ppm of clock drift", [](Audio& a) { a.channels[0] = drifted(a.channels[0], 20.0); },
         "clock drift"},
        {"clipped",
         [](Audio& a)
         {
             // A sample of 0.25 becomes 2 and is held at 1, while anything below 0.125 is merely
             // scaled.
             for (auto& v : a.channels[0])
                 v = std::clamp(v * 8.0f, -1.0f, 1.0f);
         },
         "clips"},
        {"clipped below full scale",
         [](Audio& a)
         {
             // The same flat tops at 0.95, which a test for samples at full scale would miss.
             for (auto& v : a.channels[0])
                 v = std::clamp(v * 8.0f, -0.95f, 0.95f);
         },
         "clips"},
        {"too quiet",
         [](Audio& a)
         {
             // 60 dB down, the hiss included, so the level drops while the ratio of signal to
             // noise stays the same.
             for (auto& v : a.channels[0])
                 v *= 1e-3f;
         },
         "too quiet"},
        {"pedal bypassed",
         [&](Audio& a)
         {
             // Clearing first removes the pedal's sound and the hiss, leaving the bare signal 300
             // samples late. The copy fits because the recording is 110 + 24000 samples longer
             // than the signal.
             std::fill(a.channels[0].begin(), a.channels[0].end(), 0.0f);
             std::copy(sig.samples.begin(), sig.samples.end(), a.channels[0].begin() + 300);
         },
         "identical to the signal"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so one case's damage doesn't reach the next.
        auto audio = goodRecording();
        c.spoil(audio);
        const auto checked = checkRecording(sig, audio);
        // This also fails when the recording is accepted, as an empty reason doesn't contain the
        // phrase.
        EXPECT_NE(checked.error.find(c.expected), std::string::npos) << checked.error;
        EXPECT_EQ(checked.error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(RecordingChecks, FindTheLatencyUpToOneSecond)
{
    // From no delay at all to 47000 samples, just under the 48000 that make a second.
    for (const int latency : {0, 110, 4800, 47000})
    {
        SCOPED_TRACE(latency);
        const auto checked = checkRecording(signal48k(), goodRecording(latency));
        ASSERT_TRUE(checked.ok()) << checked.error;
        // The pedal's filters add a few samples of their own at the marker's frequencies.
        EXPECT_GE(checked.latency, latency);
        EXPECT_LE(checked.latency, latency + 8);
        EXPECT_LE(checked.shift, checked.latency);
        EXPECT_NEAR(checked.drift, 0.0, 0.5);
        EXPECT_TRUE(checked.notes.empty());
        // The hiss is mixed in at -90 dBFS RMS, so the measured floor must come out near that
        // figure at each latency.
        EXPECT_NEAR(checked.noiseFloorDb, -90.0, 1.5);
    }
}

TEST(RecordingChecks, AStereoReturnUsesTheChannelThatCarriesIt)
{
    auto audio = goodRecording();
    // The silent channel goes in front, so taking the first channel regardless would fail. Its
    // length is read before the insertion moves the real channel to index 1.
    audio.channels.insert(audio.channels.begin(), std::vector<float>(audio.channels[0].size(), 0.0f));
    const auto checked = checkRecording(signal48k(), audio);
    ASSERT_TRUE(checked.ok()) << checked.error;
    EXPECT_EQ(checked.channel, 1);
    ASSERT_EQ(checked.notes.size(), 1u);
    // The note counts channels from one, so index 1 reads as channel 2.
    EXPECT_NE(checked.notes[0].find("channel 2"), std::string::npos) << checked.notes[0];
}

TEST(RecordingChecks, AnInvertedReturnIsTurnedBack)
{
    const auto plain = checkRecording(signal48k(), goodRecording());
    auto audio = goodRecording();
    for (auto& v : audio.channels[0])
        v = -v;
    const auto checked = checkRecording(signal48k(), audio);
    ASSERT_TRUE(checked.ok()) << checked.error;
    EXPECT_TRUE(checked.inverted);
    ASSERT_EQ(checked.notes.size(), 1u);
    EXPECT_NE(checked.notes[0].find("polarity"), std::string::npos);
    EXPECT_EQ(checked.latency, plain.latency);
    // Exact equality can hold because the hiss comes from a fixed seed and is the same in both
    // recordings, and changing a float's sign twice loses nothing.
    EXPECT_EQ(checked.aligned, plain.aligned);
}

// The same refusal through the whole command: from WAV files on disk to the exit code, the message
// and the absence of output files.
TEST(RecordingChecks, ABadRecordingWritesNothingAndExitsNonZero)
{
    const auto dir = std::filesystem::temp_directory_path() / "gritlantern-capture-bad";
    std::filesystem::create_directories(dir);
    writeWav24((dir / "signal.wav").string(), signal48k().samples, rate);
    auto audio = goodRecording();
    for (auto& v : audio.channels[0])
        v = std::clamp(v * 8.0f, -1.0f, 1.0f);
    writeWav24((dir / "recorded.wav").string(), audio.channels[0], rate);
    TrainCommand cmd;
    cmd.signalPath = (dir / "signal.wav").string();
    cmd.recordingPath = (dir / "recorded.wav").string();
    cmd.outputPath = (dir / "out.nam").string();
    std::ostringstream out, err;
    EXPECT_EQ(trainCapture(cmd, out, err), 2);
    const auto message = err.str();
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // message begins.
    EXPECT_EQ(message.rfind("error: the return clips", 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.nam"));
    // The plot would take the model's name with another extension, so both are checked.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    std::filesystem::remove_all(dir);
}
