#pragma once

// Model files built to cost far more than their size, for the loader-bound tests.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "random_models.h"

namespace namtest
{
// The loader's bounds: what a user's own file may cost.
inline constexpr std::size_t kLoaderMemoryBytes = std::size_t{16} << 20;
inline constexpr int kLoaderBlock = 4096;

// About 8 KB: one channel, 64 layers of kernel 2 at dilation 65536, within every shape limit and
// 387 weights, yet each layer keeps 65536 past values in rows five times as long (about 160 MB).
inline json memoryBombWavenet()
{
    return wavenet05Model(1, {{1, 1, 2, std::vector<int>(64, 65536), false, false, "Tanh"}});
}

// 1024 one-channel layers given one PReLU with a long slope list: read once, it is small; copied
// per layer, 400 MB.
inline json sharedSlopesWavenet()
{
    json m = wavenet05Model(2, {{1, 1, 1, std::vector<int>(1024, 1), false, false, "Tanh"}});
    m["config"]["layers"][0]["activation"] = {{"type", "PReLU"},
                                              {"negative_slopes", std::vector<double>(100000, 0.01)}};
    return m;
}

inline json containerOf(const json& submodel, int count)
{
    json subs = json::array();
    for (int i = 0; i < count; ++i)
        subs.push_back({{"max_value", static_cast<double>(i + 1) / count}, {"model", submodel}});
    return modelObject("SlimmableContainer", {{"submodels", subs}}, json::array());
}

// "[[[...]]]" nested depth deep.
inline std::string nestedText(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}
} // namespace namtest
