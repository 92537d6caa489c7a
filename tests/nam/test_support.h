#pragma once

// Shared helpers of the model runtime tests: fixture files, running a model block by block, and
// comparing signals.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/activations.h"
#include "nam/dsp.h"

namespace namtest
{
using json = nlohmann::json;

inline std::string fixturePath(const std::string& name)
{
    return std::string(NAM_FIXTURE_DIR) + "/" + name;
}

inline json readJsonFile(const std::string& path)
{
    std::ifstream f(path);
    if (!f)
        throw std::runtime_error("cannot open " + path);
    return json::parse(f);
}

// float32 little-endian samples (the machines we run on are little-endian).
inline std::vector<double> readFloats(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot open " + path);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<double> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        float v;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        out[i] = v;
    }
    return out;
}

// Runs the whole signal through the model in blocks of `block` samples, out of place.
inline std::vector<double> run(nam::DSP& model, const std::vector<double>& input, int block)
{
    std::vector<double> in(input), out(input.size(), 0.0);
    for (std::size_t done = 0; done < in.size();)
    {
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), in.size() - done));
        double* ip = in.data() + done;
        double* op = out.data() + done;
        model.process(&ip, &op, n);
        done += static_cast<std::size_t>(n);
    }
    return out;
}

// The same, processing in place.
inline std::vector<double> runInPlace(nam::DSP& model, const std::vector<double>& input, int block)
{
    std::vector<double> buf(input);
    for (std::size_t done = 0; done < buf.size();)
    {
        const int n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), buf.size() - done));
        double* p = buf.data() + done;
        model.process(&p, &p, n);
        done += static_cast<std::size_t>(n);
    }
    return buf;
}

inline double maxAbsDiff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return a.size() == b.size() ? m : INFINITY;
}

// Error-to-signal ratio of `got` against `want`.
inline double esr(const std::vector<double>& got, const std::vector<double>& want)
{
    double err = 0.0, sig = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        err += (got[i] - want[i]) * (got[i] - want[i]);
        sig += want[i] * want[i];
    }
    return err / std::max(sig, 1e-30);
}

inline double rms(const std::vector<double>& a)
{
    double s = 0.0;
    for (double v : a)
        s += v * v;
    return std::sqrt(s / std::max<std::size_t>(a.size(), 1));
}

// A few seconds of varied input: sine sweeps, noise bursts, loud clipped chords and silence.
inline std::vector<double> variedInput(std::size_t length, unsigned start = 7)
{
    std::mt19937 rng(start);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> x(length);
    const double pi = 3.14159265358979323846;
    double phase = 0.0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / 48000.0;
        const int section = static_cast<int>(t * 4.0) % 4;
        switch (section)
        {
        case 0: // sweep 40 Hz .. 8 kHz
            phase += 2.0 * pi * (40.0 + 8000.0 * std::fmod(t, 0.25) * 4.0) / 48000.0;
            x[i] = 0.6 * std::sin(phase);
            break;
        case 1:
            x[i] = noise(rng);
            break;
        case 2:
            x[i] =
                std::clamp(1.5 * (std::sin(2 * pi * 110 * t) + 0.7 * std::sin(2 * pi * 165 * t)), -1.2, 1.2);
            break;
        default:
            x[i] = (i / 2400) % 2 == 0 ? 0.0 : 0.2 * noise(rng);
            break;
        }
    }
    return x;
}

// Switches fast tanh off for the scope (the switch is process-wide) and restores it after.
class ExactTanh
{
  public:
    ExactTanh() : was(nam::activations::Activation::fast_tanh_enabled())
    {
        nam::activations::Activation::disable_fast_tanh();
    }
    ~ExactTanh()
    {
        if (was)
            nam::activations::Activation::enable_fast_tanh();
    }

  private:
    bool was;
};
} // namespace namtest
