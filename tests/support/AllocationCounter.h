#pragma once

#include <cstddef>

// Test binaries that link this library count every global operator new per thread, so a test
// can prove that a real-time path allocates nothing.
namespace alloc_count
{
// Allocations the calling thread has made since it started.
std::size_t onThisThread() noexcept;

// Counts the calling thread's allocations while alive.
struct Scope
{
    std::size_t start = onThisThread();
    std::size_t count() const noexcept { return onThisThread() - start; }
};
} // namespace alloc_count
