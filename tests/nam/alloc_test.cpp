// process() allocates nothing once a model has been Reset: the global operator new is replaced
// with a counting one, armed only around the calls under test.

#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "nam/nam.h"
#include "random_models.h"
#include "test_support.h"

namespace
{
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};

void* counted(std::size_t size)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t size, std::align_val_t align)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return counted(size);
}
void* operator new[](std::size_t size)
{
    return counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return counted(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& t) noexcept
{
    return operator new(size, t);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return countedAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return countedAligned(size, a);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace
{
using namespace namtest;

TEST(Allocation, CountingWorks)
{
    armed = true;
    allocations = 0;
    auto* v = new std::vector<int>(10);
    armed = false;
    delete v;
    EXPECT_GE(allocations.load(), 2);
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
        auto m = nam::get_dsp(model, {false});
        if (auto* slim = dynamic_cast<nam::SlimmableModel*>(m.get()))
            slim->SetSlimmableSize(0.0);
        m->Reset(48000.0, 512);
        m->prewarm();
        double* in = buffer.data();
        double* out = other.data();

        allocations = 0;
        armed = true;
        for (int n : {1, 7, 64, 512, 511, 3})
        {
            m->process(&in, &out, n); // out of place
            m->process(&in, &in, n);  // in place
        }
        m->process(&in, &out, 5000); // longer than the Reset size: split inside
        armed = false;
        EXPECT_EQ(allocations.load(), 0) << model["architecture"];
    }
}
} // namespace
