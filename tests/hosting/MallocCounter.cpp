// Counts the calling thread's heap allocations, whichever code makes them: the test binary is
// linked so that the loaded bundle's malloc calls (and operator new, which calls malloc) come
// here first. Everything is passed on to glibc.

#include <cstddef>
#include <malloc.h>

#include "HostingSupport.h"

extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
}

namespace
{
thread_local bool counting = false;
thread_local std::size_t count = 0;

void note() noexcept
{
    if (counting)
        ++count;
}
} // namespace

extern "C"
{
    void* malloc(std::size_t size)
    {
        note();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t n, std::size_t size)
    {
        note();
        return __libc_calloc(n, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        note();
        return __libc_realloc(p, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        note();
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }
}

namespace malloc_count
{
void start() noexcept
{
    count = 0;
    counting = true;
}

std::size_t stop() noexcept
{
    counting = false;
    return count;
}
} // namespace malloc_count
