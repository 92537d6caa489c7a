/*
 * Replaces global new and delete with malloc and free, counting the calls a thread makes while its
 * counting is on.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc(0) may return null, which would look like running out of memory, so an empty request
    // takes one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace alloc_count
{
std::size_t current() noexcept
{
    // Never reset; callers subtract an earlier reading.
    return allocations;
}
void setCounting(bool on) noexcept
{
    counting = on;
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
