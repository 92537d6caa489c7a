/*
 * Reads an activation entry from a model file into a small value object and evaluates it one
 * sample at a time. parse goes through the constructor, which samples the process-wide fast tanh
 * flag once, so flipping the flag later leaves existing objects unchanged. apply branches on the
 * stored type and asks slope() for the negative side.
 */
#include "nam/activations.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "json_read.h"

namespace nam::activations
{
namespace
{
std::atomic<bool> fastTanhOn{false};

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}
} // namespace

float fast_tanh(float x)
{
    // Without the clamp, a huge input such as 1e20 overflows x * x to infinity and the quotient
    // becomes NaN. At the limit of 10 the result is about 1.0003, so outputs can slightly exceed
    // 1.
    x = std::clamp(x, -10.0f, 10.0f);
    const float ax = std::fabs(x);
    const float x2 = x * x;
    return (x * (2.45550750702956f + 2.45550750702956f * ax +
                 (0.893229853513558f + 0.821226666969744f * ax) * x2)) /
           (2.44506634652299f + (2.44506634652299f + x2) * std::fabs(x + 0.814642734961073f * x * ax));
}

void Activation::enable_fast_tanh()
{
    fastTanhOn.store(true);
}
void Activation::disable_fast_tanh()
{
    fastTanhOn.store(false);
}
bool Activation::fast_tanh_enabled()
{
    return fastTanhOn.load();
}

Activation::Activation(Type type, float slope)
    : kind(type), useFast((type == Type::Tanh || type == Type::Sigmoid) && fastTanhOn.load()),
      sharedSlope(slope)
{
}

Activation Activation::parse(const nlohmann::json& topology)
{
    using detail::fail;
    const nlohmann::json* typeValue = &topology;
    if (topology.is_object())
        typeValue = &detail::require(topology, "type", "activation");
    if (!typeValue->is_string())
        fail("activation must be a name or an object with \"type\", got " + detail::describe(topology));
    const std::string& name = typeValue->get_ref<const std::string&>();

    struct Named
    {
        const char* name;
        Type type;
    };
    static constexpr Named names[] = {
        {"Tanh", Type::Tanh},           {"Hardtanh", Type::Hardtanh}, {"ReLU", Type::ReLU},
        {"LeakyReLU", Type::LeakyReLU}, {"Sigmoid", Type::Sigmoid},   {"SiLU", Type::SiLU},
        {"Hardswish", Type::Hardswish}, {"Softsign", Type::Softsign}, {"PReLU", Type::PReLU}};
    const auto it =
        std::find_if(std::begin(names), std::end(names), [&](const Named& n) { return name == n.name; });
    if (it == std::end(names))
        fail("unsupported activation \"" + detail::shortText(name) + "\"");

    Activation act(it->type);
    if (it->type == Type::LeakyReLU || it->type == Type::PReLU)
    {
        if (const auto* s = detail::optional(topology, "negative_slope"))
            act.sharedSlope = static_cast<float>(detail::toNumber(*s, "activation \"negative_slope\""));
        // A per-channel list wins over "negative_slope": once channelSlopes is set, slope() no
        // longer looks at sharedSlope.
        if (it->type == Type::PReLU)
            if (const auto* list = detail::optional(topology, "negative_slopes"))
            {
                // An empty list must be refused here because slope() takes the channel modulo the
                // list's size, which would divide by zero.
                if (!list->is_array() || list->empty())
                    fail("PReLU \"negative_slopes\" must be a non-empty list of numbers");
                auto slopes = std::make_shared<std::vector<float>>();
                slopes->reserve(list->size());
                for (const auto& v : *list)
                    slopes->push_back(static_cast<float>(detail::toNumber(v, "PReLU slope")));
                act.channelSlopes = std::move(slopes);
            }
    }
    return act;
}

float Activation::slope(int channel) const
{
    if (!channelSlopes)
        return sharedSlope;
    // The index wraps, so a list shorter than the channel count repeats: with 3 slopes, channel 4
    // uses entry 1.
    return (*channelSlopes)[static_cast<std::size_t>(channel) % channelSlopes->size()];
}

float Activation::apply(float x, int channel) const
{
    switch (kind)
    {
    case Type::Tanh:
        return useFast ? fast_tanh(x) : std::tanh(x);
    case Type::Sigmoid:
        return useFast ? 0.5f * (fast_tanh(0.5f * x) + 1.0f) : sigmoid(x);
    case Type::Hardtanh:
        return std::clamp(x, -1.0f, 1.0f);
    case Type::ReLU:
        return x > 0.0f ? x : 0.0f;
    case Type::LeakyReLU:
    case Type::PReLU:
        return x > 0.0f ? x : slope(channel) * x;
    case Type::SiLU:
        return x * sigmoid(x);
    case Type::Hardswish:
        // Gives 0 up to x = -3 and x itself from 3 upwards; between them, x = 1 gives 1 * 4 / 6,
        // about 0.67.
        return x * std::clamp(x + 3.0f, 0.0f, 6.0f) / 6.0f;
    case Type::Softsign:
        return x / (1.0f + std::fabs(x));
    }
    // Reached only when kind holds none of the listed types; the sample then passes through
    // unchanged.
    return x;
}
} // namespace nam::activations
