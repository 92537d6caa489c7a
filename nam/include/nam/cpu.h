#pragma once

// Which compiled kernel set (instruction set) the float models run on. The best set the CPU
// supports is chosen automatically; tests and benchmarks may pin another one.

#include <string>
#include <vector>

namespace nam::cpu
{
// Kernel sets this CPU can run, among "generic", "avx2" and "avx512".
std::vector<std::string> available_kernel_sets();
// The set that models built from now on will use.
std::string kernel_set();
// Pins a kernel set for models built afterwards; false (and no change) when this CPU cannot run it.
bool use_kernel_set(const std::string& name);
} // namespace nam::cpu
