#pragma once

#include <string>
#include <vector>

#include "CaptureSignal.h"
#include "Wav.h"

namespace capture
{
// A recording of the capture signal through the pedal, checked and aligned to the signal.
struct CheckedRecording
{
    std::string error;              // one line; empty when the recording can be trained on
    std::vector<std::string> notes; // what was fixed on the way (a channel picked, polarity)
    int latency = 0;                // samples the return lags the signal (at the marker)
    int shift = 0;                  // samples the return was moved back by: the latency less a margin
    double drift = 0;               // end marker's lag minus the start marker's, in samples
    bool inverted = false;
    int channel = 0;
    double noiseFloorDb = -200; // RMS of the return over the silent stretch
    std::vector<float> aligned; // the return moved back by `shift`, the signal's length

    bool ok() const { return error.empty(); }
};

// The largest latency searched for, in seconds.
inline constexpr double maxLatencySeconds = 1.0;

CheckedRecording checkRecording(const CaptureSignal& signal, const Audio& recording);
} // namespace capture
