// process() allocates nothing once a model has been Reset (global operator new is counted).

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "nam/nam.h"
#include "random_models.h"
#include "test_support.h"

namespace
{
using namespace namtest;

// The zero count in the next test means something only if the counter does see allocations, which
// is shown here.
TEST(Allocation, CountingWorks)
{
    const alloc_count::Scope counter;
    auto* v = new std::vector<int>(10);
    // Read before the delete and the assertion, so only the vector's construction is in the count.
    const auto counted = counter.count();
    delete v;
    EXPECT_GE(counted, 1u);
}

TEST(Allocation, ProcessAllocatesNothingAfterReset)
{
    const json models[] = {profileShapeModel(1),
                           standardWavenetModel(2),
                           wavenet05Model(3, {{4, 2, 3, {1, 2, 4}, true, false, "Tanh"},
                                              {2, 1, 3, {1, 3}, false, true, "Tanh"}}),
                           lstmModel(4, 2, 8),
                           convnetModel(5, 3, {1, 2, 4}, true, "Tanh"),
                           linearModel(6, 200, true),
                           readJsonFile(fixturePath("wavenet_slimmable_c8_c4.nam")),
                           readJsonFile(fixturePath("slimmable_container_wavenet_c2_c4.nam"))};
    std::vector<double> buffer(5000, 0.0), other(5000, 0.0);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = 0.5 * std::sin(0.01 * static_cast<double>(i));
    for (const auto& model : models)
    {
        // With false, Reset does not prewarm, so the prewarm() below is the only one.
        auto m = nam::get_dsp(model, {false});
        // The cast gives null for models without a selectable size, which are then left as built.
        if (auto* slim = dynamic_cast<nam::SlimmableModel*>(m.get()))
            slim->SetSlimmableSize(0.0);
        m->Reset(48000.0, 512);
        m->prewarm();
        double* in = buffer.data();
        double* out = other.data();

        // Opened only after building, size selection, Reset and prewarm, which are all free to
        // allocate.
        const alloc_count::Scope counter;
        for (int n : {1, 7, 64, 512, 511, 3})
        {
            m->process(&in, &out, n); // out of place
            // This overwrites the shared input, so later blocks and models get processed signal.
            // Only the allocation count matters here, not the sound.
            m->process(&in, &in, n);  // in place
        }
        m->process(&in, &out, 5000); // longer than the Reset size: split inside
        EXPECT_EQ(counter.count(), 0u) << model["architecture"];
    }
}
} // namespace
