#pragma once

// Upper bounds of what building and running a model allocates, read from its configuration alone
// so that a bound can refuse a model before any of it exists. Each architecture's bound sits next
// to its allocating code and mirrors it; every bound is for buffers sized for maxBlock, after the
// default size they had before Reset.

#include <cstddef>
#include <limits>

#include <nlohmann/json.hpp>

namespace nam::detail
{
// Sums and products that stop at the largest size rather than wrap.
inline std::size_t addBytes(std::size_t a, std::size_t b)
{
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}
inline std::size_t mulBytes(std::size_t a, std::size_t b)
{
    return b != 0 && a > std::numeric_limits<std::size_t>::max() / b ? std::numeric_limits<std::size_t>::max()
                                                                     : a * b;
}

// Small objects of one model (the model, its config, strings, pointers) and the bookkeeping of
// one heap block, both generous.
inline constexpr std::size_t kModelOverheadBytes = 16 * 1024;
inline constexpr std::size_t kBlockOverheadBytes = 32;

// The peak of buffers resized one after another from the default block size to the real one:
// std::vector::assign allocates only when growing, and then before it frees the old buffer.
class ResizePeak
{
  public:
    void add(std::size_t before, std::size_t after)
    {
        total = addBytes(total, addBytes(before > after ? before : after, kBlockOverheadBytes));
        if (after > before && before > largestOld)
            largestOld = before;
    }
    std::size_t bytes() const { return addBytes(total, largestOld); }

  private:
    std::size_t total = 0, largestOld = 0;
};

// DSP::prewarm's silent input and output blocks.
std::size_t prewarmBytes(int maxBlock);

// A whole model object: its flat weight list as get_dsp reads it plus its architecture's bound.
// Throws like get_dsp on a malformed model, and for an architecture registered by the caller.
std::size_t modelBytes(const nlohmann::json& model, int maxBlock);

// Per architecture, from the "config" object (flat weight list not included).
std::size_t linearBytes(const nlohmann::json& config, int maxBlock);
std::size_t convnetBytes(const nlohmann::json& config, int maxBlock);
std::size_t lstmBytes(const nlohmann::json& config, int maxBlock);
std::size_t wavenetBytes(const nlohmann::json& config, bool alwaysSlimmable, int maxBlock);
std::size_t containerBytes(const nlohmann::json& config, int maxBlock);
} // namespace nam::detail
