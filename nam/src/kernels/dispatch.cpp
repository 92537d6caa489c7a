/*
 * Keeps one process-wide choice of kernel table, starting with the widest set the CPU supports.
 * table() hands out the current choice and select() replaces it by name; the nam::cpu functions
 * offer the same by string. Code that holds on to a returned reference keeps its old table after a
 * switch.
 */
#include "kernels/kernels.h"

#include <atomic>
#include <cstring>

namespace nam::kernels
{
namespace
{
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kX86 = true;
#else
constexpr bool kX86 = false;
#endif

// A table counts as supported only when the CPU has each feature tested for it. Elsewhere than on
// x86 only the generic table passes.
bool cpuHas(const Table& t)
{
    if (&t == &genericTable)
        return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (&t == &avx2Table)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (&t == &avx512Table)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") &&
               __builtin_cpu_supports("fma");
#endif
    return false;
}

const Table* best()
{
    // This is not a template, so the branch is still checked on other platforms and both tables
    // must be declared there.
    if constexpr (kX86)
    {
        if (cpuHas(avx512Table))
            return &avx512Table;
        if (cpuHas(avx2Table))
            return &avx2Table;
    }
    return &genericTable;
}

// Filled on the first call, which the language makes thread-safe, so it does not depend on the
// order in which globals are initialised.
std::atomic<const Table*>& current()
{
    static std::atomic<const Table*> chosen{best()};
    return chosen;
}
} // namespace

const Table& table()
{
    return *current().load(std::memory_order_relaxed);
}

bool supported(const Table& t)
{
    return cpuHas(t);
}

bool select(const char* name)
{
    const Table* candidates[] = {
        &genericTable,
#if defined(__x86_64__) || defined(__i386__)
        &avx2Table,
        &avx512Table
#endif
    };
    // An unknown name and a set the CPU lacks both end in false and leave the current choice as it
    // was.
    for (const Table* t : candidates)
        if (std::strcmp(t->name, name) == 0 && cpuHas(*t))
        {
            current().store(t, std::memory_order_relaxed);
            return true;
        }
    return false;
}
} // namespace nam::kernels

#include "nam/cpu.h"

namespace nam::cpu
{
std::vector<std::string> available_kernel_sets()
{
    std::vector<std::string> names;
    for (const char* name : {"generic", "avx2", "avx512"})
    {
        const kernels::Table* t = nullptr;
        if (std::strcmp(name, "generic") == 0)
            t = &kernels::genericTable;
#if defined(__x86_64__) || defined(__i386__)
        else if (std::strcmp(name, "avx2") == 0)
            t = &kernels::avx2Table;
        else
            t = &kernels::avx512Table;
#endif
        // On other platforms t stays null for the AVX names, which drops them from the list.
        if (t != nullptr && kernels::supported(*t))
            names.emplace_back(name);
    }
    return names;
}

std::string kernel_set()
{
    return kernels::table().name;
}

bool use_kernel_set(const std::string& name)
{
    return kernels::select(name.c_str());
}
} // namespace nam::cpu
