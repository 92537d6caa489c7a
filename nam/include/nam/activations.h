#pragma once

// Activation functions by their model-file names, and the process-wide fast tanh switch.

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

namespace nam::activations
{
// Rational approximation of tanh (argument clamped to +-10); within 5e-4 of tanh everywhere.
float fast_tanh(float x);

class Activation
{
  public:
    enum class Type
    {
        Tanh,
        Hardtanh,
        ReLU,
        LeakyReLU,
        Sigmoid,
        SiLU,
        Hardswish,
        Softsign,
        PReLU
    };

    // Process-wide: Tanh and Sigmoid in models built afterwards use fast_tanh
    // (sigmoid(x) = 0.5 (fast_tanh(x / 2) + 1)). Off by default.
    static void enable_fast_tanh();
    static void disable_fast_tanh();
    static bool fast_tanh_enabled();

    // A name ("Tanh") or an object with "type" and, for LeakyReLU, "negative_slope" (default 0.01);
    // PReLU takes "negative_slope" or a per-channel "negative_slopes" list. Throws on anything else.
    static Activation parse(const nlohmann::json& topology);
    // Takes the current fast tanh setting.
    explicit Activation(Type type, float slope = 0.01f);

    Type type() const { return kind; }
    bool fast() const { return useFast; }
    // Negative-side slope for channel c (LeakyReLU, PReLU).
    float slope(int channel = 0) const;
    // Number of per-channel slopes a PReLU carries (1 when shared).
    int slopeCount() const { return channelSlopes ? static_cast<int>(channelSlopes->size()) : 1; }

    float apply(float x, int channel = 0) const;

  private:
    Type kind;
    bool useFast;
    float sharedSlope;
    // A PReLU's per-channel list, shared by copies: a file may give one long list to every layer.
    std::shared_ptr<const std::vector<float>> channelSlopes;
};
} // namespace nam::activations
