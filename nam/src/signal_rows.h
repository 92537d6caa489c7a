#pragma once

// Channel rows of a signal with a stretch of history before the present block: the layout every
// float model uses. Each row is one contiguous run of samples, so a dilated tap of a whole block
// is a contiguous read. The write position moves forward block by block; when the next block
// would run past the end, the history is copied back to the front ("rewind"). The span between
// rewinds is at least four histories long, so the copying costs well under a sample per sample,
// and at least 2048 samples, so that rows with a short history (most of them) do not rewind after
// nearly every small block: a few kilobytes per row buy back several library calls per block.
// Every row's present block starts on a 64-byte boundary (when block lengths are multiples of 16
// samples): the history before it is padded to whole vectors, so the kernels' reads and writes at
// the present time never split a cache line.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernels/kernels.h"

namespace nam::detail
{
template <typename T> class BasicSignalRows
{
  public:
    // Sizes for blocks of up to maxBlock samples and clears. history = samples kept before each block.
    void allocate(int rowCount, int historyLength, int maxBlock)
    {
        rows = rowCount;
        history = historyLength;
        lead = leadFor(history);
        span = spanFor(history, maxBlock);
        stride = strideFor(history, span);
        data.assign(elementsFor(rows, stride), T(0));
        const auto address = reinterpret_cast<std::uintptr_t>(data.data());
        align = static_cast<int>((kAlign - address % kAlign) % kAlign / sizeof(T));
        pos = 0;
    }

    // The bytes allocate(rowCount, historyLength, maxBlock) asks for (memory estimates).
    static std::size_t bytesFor(int rowCount, int historyLength, int maxBlock)
    {
        const long s = strideFor(historyLength, spanFor(historyLength, maxBlock));
        return elementsFor(rowCount, s) * sizeof(T);
    }

    void clear()
    {
        std::fill(data.begin(), data.end(), T(0));
        pos = 0;
    }

    // The same layout: copyFrom works between the two.
    bool sameShape(const BasicSignalRows& other) const
    {
        return rows == other.rows && history == other.history && span == other.span &&
               stride == other.stride && data.size() == other.data.size();
    }
    // Takes other's samples and position; same shape only, so nothing is allocated.
    void copyFrom(const BasicSignalRows& other)
    {
        const std::size_t used = static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride);
        std::copy(other.origin(), other.origin() + used, origin());
        pos = other.pos;
    }

    int rowCount() const { return rows; }
    long rowStride() const { return stride; }

    // First sample of the present block in row r (the history sits just before it).
    T* now(int r = 0) { return origin() + static_cast<long>(r) * stride + lead + pos; }
    const T* now(int r = 0) const { return origin() + static_cast<long>(r) * stride + lead + pos; }

    // Makes room for a block of n samples at now().
    void beginBlock(int n)
    {
        if (pos + n <= span)
            return;
        if (history > 0)
            for (int r = 0; r < rows; ++r)
            {
                T* first = origin() + static_cast<long>(r) * stride + lead - history;
                std::memmove(first, first + pos, sizeof(T) * static_cast<std::size_t>(history));
            }
        pos = 0;
    }
    void endBlock(int n) { pos += n; }

    // Fills each row's history with the row's present sample: the state a constant signal leaves.
    void settleHistory()
    {
        for (int r = 0; r < rows; ++r)
        {
            T* present = now(r);
            std::fill(present - history, present, *present);
        }
    }

  private:
    static constexpr std::size_t kAlign = 64;
    // Elements kept before the present block: the history, rounded up to whole 16-sample vectors.
    static int leadFor(int history) { return (history + 15) / 16 * 16; }
    // Rows plus room to move the first one onto a 64-byte boundary.
    static std::size_t elementsFor(int rowCount, long stride)
    {
        const std::size_t n = static_cast<std::size_t>(rowCount) * static_cast<std::size_t>(stride);
        return n > 0 ? n + kAlign / sizeof(T) : 0;
    }
    static int spanFor(int history, int maxBlock)
    {
        return history > 0 ? std::max({maxBlock, 4 * history, 2048}) : maxBlock;
    }
    static long strideFor(int history, int span)
    {
        return static_cast<long>(leadFor(history)) + (span + kernels::kPad + 15) / 16 * 16;
    }

    T* origin() { return data.data() + align; }
    const T* origin() const { return data.data() + align; }

    std::vector<T> data;
    int rows = 0, history = 0, lead = 0, span = 0, pos = 0;
    int align = 0; // elements from data's start to the first 64-byte boundary
    long stride = 0;
};

using SignalRows = BasicSignalRows<float>;

// Rounds a block length up to the vector width every kernel set works in.
inline int paddedLength(int n)
{
    return (n + 15) / 16 * 16;
}
} // namespace nam::detail
