// How many CPUs this process may run on.
#pragma once

namespace subset_sums {

// The CPUs the process may use: those of its affinity mask (taskset), fewer where a control
// group's CPU quota allows less time than that (containers), and at least 1.
int usable_cpus();

}  // namespace subset_sums
