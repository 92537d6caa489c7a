// memory_estimate bounds what building and running a model really allocates, and a bound refuses
// hostile files before they allocate. Global operator new is replaced here to track live bytes,
// so this is its own executable.

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "hostile_models.h"
#include "nam/model_text.h"
#include "nam/nam.h"
#include "random_models.h"
#include "test_support.h"

namespace
{
// Live heap bytes and their peak, as the allocator hands them out (single-threaded tests).
std::size_t liveBytes = 0, peakBytes = 0;

// Books a fresh block at the size the allocator really set aside, which may exceed the request;
// release() subtracts the same figure, so the count returns to where it was.
void* tracked(void* p)
{
    // malloc and aligned_alloc report failure with null, while operator new has to throw.
    if (p == nullptr)
        throw std::bad_alloc();
    liveBytes += malloc_usable_size(p);
    // The peak can rise only here, since release() only lowers the live count.
    peakBytes = std::max(peakBytes, liveBytes);
    return p;
}

void release(void* p) noexcept
{
    // The size must be read while the block is still allocated, so this comes before the free.
    // Deleting null is legal and changes no count.
    if (p != nullptr)
        liveBytes -= malloc_usable_size(p);
    std::free(p);
}
} // namespace

void* operator new(std::size_t n)
{
    // malloc(0) may return null, which tracked() would take for a failed allocation, so an empty
    // request becomes one byte.
    return tracked(std::malloc(n == 0 ? 1 : n));
}
void* operator new[](std::size_t n)
{
    return tracked(std::malloc(n == 0 ? 1 : n));
}
void* operator new(std::size_t n, std::align_val_t a)
{
    const auto align = static_cast<std::size_t>(a);
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 100
    // bytes at alignment 64 become (100 + 63) / 64 * 64 = 128.
    return tracked(std::aligned_alloc(align, (n + align - 1) / align * align));
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    return operator new(n, a);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
// The sized and aligned forms ignore their extra arguments, because release() asks the allocator
// for the size, and free() also takes blocks from aligned_alloc.
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

namespace
{
using namespace namtest;

// The most bytes allocated beyond what was live when the scope began.
class PeakScope
{
  public:
    // Restarts the one global peak at the present live count, so the peak cannot be below base. A
    // second scope opened inside a first would wipe the peak the outer one had reached.
    PeakScope() : base(liveBytes) { peakBytes = liveBytes; }
    // Counts up to the moment of the call; memory freed since the peak does not lower it.
    std::size_t bytes() const { return peakBytes - base; }

  private:
    std::size_t base;
};

// Everything memory_estimate covers, as the loader and a host do it: build, pick sizes, Reset,
// prewarm, process.
std::size_t measuredPeak(const json& model, int block)
{
    // Allocated before the scope opens, so the caller's audio buffer is not charged to the model.
    std::vector<double> buffer(static_cast<std::size_t>(block), 0.25);
    double* p = buffer.data();
    const PeakScope scope;
    {
        auto dsp = nam::get_dsp(model, {false});
        // Null for a model that has no selectable size; the size steps below are then skipped.
        auto* slim = dynamic_cast<nam::SlimmableModel*>(dsp.get());
        if (slim != nullptr)
            slim->SetSlimmableSize(0.0);
        dsp->Reset(48000.0, block);
        dsp->prewarm();
        // Input and output are the same buffer, so the model runs in place and each call feeds on
        // the previous output.
        dsp->process(&p, &p, block);
        // Switches size without another Reset, down to the smallest and back up to the largest, so
        // anything allocated by a switch counts too.
        if (slim != nullptr)
            for (const double size : {1.0, 0.5, 0.0, 1.0})
            {
                slim->SetSlimmableSize(size);
                dsp->process(&p, &p, block);
            }
    }
    return scope.bytes();
}

struct RealModel
{
    const char* what;
    json model;
};

// Weights come from fixed start numbers, so each call builds the same models. The two fixture
// files are read anew each time, and readJsonFile throws if one cannot be opened.
std::vector<RealModel> realModels()
{
    return {
        {"profile shape WaveNet", profileShapeModel(1)},
        {"standard 0.5 WaveNet", standardWavenetModel(2)},
        {"gated two-array WaveNet",
         wavenet05Model(3, {{8, 4, 3, {1, 2, 4, 8, 16, 32, 64, 128}, true, false, "Tanh"},
                            {4, 1, 3, {1, 2, 4, 8, 16, 32, 64, 128}, false, true, "Tanh"}})},
        {"slimmable WaveNet", readJsonFile(fixturePath("wavenet_slimmable_c8_c4.nam"))},
        {"container", readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"))},
        {"LSTM 2 x 32", lstmModel(4, 2, 32)},
        {"ConvNet 16 channels", convnetModel(5, 16, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}, true, "Tanh")},
        {"Linear 600 taps", linearModel(6, 600, true)}};
}

TEST(MemoryEstimate, BoundsWhatBuildingAndRunningAllocateAndStaysClose)
{
    for (const auto& real : realModels())
        for (const int block : {64, 512, 4096})
        {
            // Taken before measuredPeak opens its scope, so the estimate's own allocations are not
            // measured.
            const std::size_t estimate = nam::memory_estimate(real.model, block);
            const std::size_t measured = measuredPeak(real.model, block);
            std::printf("%-24s block %4d: estimate %9zu bytes, measured %9zu (%.2fx)\n", real.what, block,
                        estimate, measured, static_cast<double>(estimate) / static_cast<double>(measured));
            // Too low an estimate would let a model exceed its bound; one over three times the
            // real cost would refuse models that fit. For 1 MB measured, 1 to 3 MB passes.
            EXPECT_GE(estimate, measured) << real.what << ", block " << block;
            EXPECT_LE(estimate, 3 * measured) << real.what << ", block " << block;
        }
}

TEST(MemoryEstimate, GrowsWithTheBlockTheModelIsSizedFor)
{
    for (const auto& real : realModels())
        if (real.model["architecture"] != "LSTM") // runs sample by sample: no block buffers
            EXPECT_GT(nam::memory_estimate(real.model, 4096), nam::memory_estimate(real.model, 64))
                << real.what;
}

// Files that cost far more than their size are refused having allocated little, whatever the
// estimate's parse of them reads.
TEST(MemoryEstimate, HostileFilesAreRefusedBeforeTheyAllocate)
{
    const json bomb = memoryBombWavenet();
    // The documents are built outside the scope below, so only what get_dsp allocates is held
    // against the 4 MB limit, a quarter of the loader's bound.
    const json cases[] = {bomb, sharedSlopesWavenet(), containerOf(bomb, 16), containerOf(bomb, 50)};
    nam::DspLoadOptions options;
    options.maxMemoryBytes = kLoaderMemoryBytes;
    options.maxBufferSize = kLoaderBlock;
    for (const auto& model : cases)
    {
        const PeakScope scope;
        EXPECT_THROW((void)nam::get_dsp(model, options), std::runtime_error);
        EXPECT_LT(scope.bytes(), std::size_t{4} << 20) << model.dump().substr(0, 200);
    }
}

TEST(MemoryEstimate, IsWhatTheBoundComparesWith)
{
    const json model = standardWavenetModel(1);
    // The block given here must equal maxBufferSize below, or the two figures would be for
    // different sizes.
    const std::size_t estimate = nam::memory_estimate(model, kLoaderBlock);
    nam::DspLoadOptions options;
    options.maxBufferSize = kLoaderBlock;
    options.maxMemoryBytes = estimate;
    EXPECT_NO_THROW((void)nam::get_dsp(model, options));
    // The bound is inclusive: a model costing exactly the limit loads, and one byte less refuses
    // it.
    options.maxMemoryBytes = estimate - 1;
    EXPECT_THROW((void)nam::get_dsp(model, options), std::runtime_error);
}
// A model file's text costs at most the document bound to read, whatever it holds: weights go
// straight into floats, and a text that would become more is refused by the scan before parsing.
TEST(ModelText, ReadingAnyTextStaysWithinTheDocumentBound)
{
    const std::size_t limit = nam::kMaxModelTextBytes;
    // Repeats item until another could bring the text to the limit, then closes it with tail. Each
    // item must end in a comma, because the last character is dropped to keep the JSON valid.
    const auto filled = [&](const std::string& head, const std::string& item, const std::string& tail)
    {
        std::string text = head;
        text.reserve(limit);
        while (text.size() + item.size() + tail.size() + 1 < limit)
            text += item;
        text.pop_back(); // the last separator
        return text + tail;
    };
    // Leaves the outer object open; each case adds the weights and the closing brackets. Four taps
    // and a bias make the five weights used in the metadata cases.
    const std::string model =
        R"({"version": "0.7.0", "architecture": "Linear", "config": {"receptive_field": 4, "bias": true}, )";
    struct Case
    {
        const char* what;
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        {"16 MB of zero weights", filled(model + R"("weights": [)", "0,", "]}"), false},
        {"16 MB of numbers in the metadata",
         filled(model + R"("weights": [1,2,3,4,5], "metadata": {"x": [)", "0,", "]}}"), false},
        {"strings in the metadata",
         filled(model + R"("weights": [1,2,3,4,5], "metadata": {"x": [)", "\"ab\",", "]}}"), false},
        {"5 MB of weights written out",
         [&]
         {
             std::string text = model + R"("weights": [)";
             // Twenty characters each, so 250000 of them make 5,000,000 bytes of text but only
             // 1,000,000 bytes as floats.
             for (int i = 0; i < 250000; ++i)
                 text += "-0.0123456789012345,";
             text.pop_back();
             return text + "]}";
         }(),
         true},
    };
    for (const auto& c : cases)
    {
        // A text over the limit could be refused for its length alone, which would not test what
        // the case is about.
        ASSERT_LE(c.text.size(), limit) << c.what;
        const PeakScope scope;
        bool read = false;
        try
        {
            const json document = nam::parse_model_text(c.text.data(), c.text.size());
            // Weights packed straight into floats show up as a binary value; an ordinary JSON
            // array would not count as read.
            read = document["weights"].is_binary();
        }
        catch (const std::runtime_error&)
        {
        }
        std::printf("%-36s %5.1f MB of text: %s, peak %.2f MB\n", c.what, c.text.size() / 1048576.0,
                    read ? "read" : "refused", scope.bytes() / 1048576.0);
        EXPECT_EQ(read, c.readable) << c.what;
        // Checked for refused texts as well as read ones, with 1 MB of slack over the document
        // bound.
        EXPECT_LE(scope.bytes(), nam::kMaxModelDocumentBytes + (std::size_t{1} << 20)) << c.what;
    }
}
} // namespace
