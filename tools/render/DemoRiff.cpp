#include "DemoRiff.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// One plucked string: a noise burst circulating in a delay line with a gentle averaging filter.
void pluck(juce::AudioBuffer<float>& out, double rate, double startSeconds, double frequency, float velocity,
           double decaySeconds, juce::Random& rng)
{
    const auto period = std::max(2, static_cast<int>(std::round(rate / frequency)));
    // A pick is a soft, rounded burst rather than white noise: smooth the excitation twice.
    std::vector<float> line(static_cast<size_t>(period));
    for (auto& s : line)
        s = velocity * (2.0f * rng.nextFloat() - 1.0f);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 1; k < line.size(); ++k)
            line[k] = 0.5f * (line[k] + line[k - 1]);

    // Loss per round trip so the string falls by 60 dB over decaySeconds.
    const float loss = static_cast<float>(std::pow(10.0, -3.0 * period / (rate * decaySeconds)));
    const auto start = static_cast<int>(startSeconds * rate);
    const int length = std::min(out.getNumSamples() - start, static_cast<int>(decaySeconds * rate));
    float* data = out.getWritePointer(0);
    size_t pos = 0;
    float previous = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const float current = line[pos];
        const float next = loss * (0.5f * (current + previous));
        previous = current;
        line[pos] = next;
        pos = (pos + 1) % line.size();
        // Fade the last 20 ms so a cut note does not click.
        const float fade = std::min(1.0f, static_cast<float>(length - i) / static_cast<float>(0.02 * rate));
        data[start + i] += current * fade;
    }
}

double midiToHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}
} // namespace

juce::AudioBuffer<float> makeDemoRiff(double sampleRate, double seconds)
{
    juce::AudioBuffer<float> out(1, static_cast<int>(seconds * sampleRate));
    out.clear();
    juce::Random rng(20261212);

    struct Hit
    {
        double at;
        std::vector<int> notes;
        float velocity;
        double decay;
    };
    // E5 and G5 power chords, a palm-muted chug, an open E major strum and a short lick.
    const std::vector<Hit> riff = {
        {0.00, {40, 47, 52}, 0.9f, 1.2},  {0.50, {40, 47}, 0.5f, 0.18},
        {0.75, {40, 47}, 0.5f, 0.18},     {1.00, {43, 50, 55}, 0.9f, 1.0},
        {1.50, {45, 52, 57}, 0.85f, 1.0}, {2.00, {40, 47}, 0.45f, 0.15},
        {2.25, {40, 47}, 0.45f, 0.15},    {2.50, {40, 47}, 0.45f, 0.15},
        {2.75, {40, 47}, 0.5f, 0.15},     {3.00, {40, 47, 52, 56, 59, 64}, 0.8f, 2.0},
        {5.00, {64}, 0.7f, 0.5},          {5.25, {67}, 0.7f, 0.5},
        {5.50, {69}, 0.75f, 0.5},         {5.75, {71}, 0.8f, 0.6},
        {6.10, {69}, 0.7f, 0.4},          {6.40, {67}, 0.7f, 1.4},
    };
    for (const auto& hit : riff)
        for (size_t k = 0; k < hit.notes.size(); ++k)
            pluck(out, sampleRate, hit.at + 0.008 * static_cast<double>(k), midiToHz(hit.notes[k]),
                  hit.velocity * (0.85f + 0.15f * rng.nextFloat()), hit.decay, rng);

    // A magnetic pickup into a cable: a resonant low-pass around 2.6 kHz that rolls the
    // strings' top off, as on a real DI. Then a little hiss, and the peak to -6 dBFS.
    float* data = out.getWritePointer(0);
    // Below some 6.5 kHz the corner must move down with the rate: at or past Nyquist the
    // section is unstable and the riff grows without bound.
    const auto corner = static_cast<float>(std::min(2600.0, 0.4 * sampleRate));
    auto pickup = juce::dsp::IIR::Coefficients<float>::makeLowPass(sampleRate, corner, 1.6f);
    juce::dsp::IIR::Filter<float> tone(pickup);
    for (int i = 0; i < out.getNumSamples(); ++i)
        data[i] = tone.processSample(data[i]) + 0.0002f * (2.0f * rng.nextFloat() - 1.0f);
    const float peak = out.getMagnitude(0, 0, out.getNumSamples());
    if (peak > 0.0f)
        out.applyGain(0.5f / peak);
    return out;
}
