// How many CPUs this process may run on, and how much memory it may take.
#pragma once

#include <cstdint>

namespace subset_sums {

// The CPUs the process may use: those of its affinity mask (taskset), fewer where a control
// group's CPU quota allows less time than that (containers), and at least 1.
int usable_cpus();

// The memory the process may take, in bytes: the machine's, or less where its control group's
// limit (memory.max, or memory.limit_in_bytes of the first version) says so; 0 where neither is
// known.
std::uint64_t usable_memory();

}  // namespace subset_sums
