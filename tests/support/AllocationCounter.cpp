/*
 * Replaces the global operator new and delete so that each allocation made through them raises a
 * counter owned by the calling thread. The forms of new defined here end in allocate or
 * allocateAligned, which count first and then ask the C library for memory; the forms of delete
 * hand the block to free. A test reads the counter through onThisThread before and after the code
 * it measures.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size)
{
    // Counted before malloc, so a failed request counts too. Size 0 becomes 1 because operator new
    // must not return null, which malloc(0) may do.
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    ++allocations;
    const auto a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 100 bytes
    // at 64 become 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

// The nothrow forms report failure as null, so the bad_alloc must stop here.
template <typename Allocate> void* orNull(Allocate&& allocateNow) noexcept
{
    try
    {
        return allocateNow();
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

namespace alloc_count
{
std::size_t onThisThread() noexcept
{
    return allocations;
}
} // namespace alloc_count

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return orNull([&] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return orNull([&] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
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
