#pragma once

#include <atomic>
#include <cstddef>

// Counts global operator new calls made on the current thread while a ScopedAllocationCount
// is alive (the test binary replaces operator new).
namespace alloc_count
{
std::size_t current() noexcept;
void setCounting(bool on) noexcept;

struct Scope
{
    std::size_t start;
    Scope() : start(current()) { setCounting(true); }
    ~Scope() { setCounting(false); }
    std::size_t count() const noexcept { return current() - start; }
};
} // namespace alloc_count
