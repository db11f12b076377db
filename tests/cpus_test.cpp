// The thread count follows what the process may use, not the machine's size.
#include "cpus.hpp"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>

namespace {

TEST(Cpus, FollowTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  EXPECT_GE(subset_sums::usable_cpus(), 1);
  EXPECT_LE(subset_sums::usable_cpus(), allowed);
  // Narrowed to one CPU, as `taskset -c N` does.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int narrowed = subset_sums::usable_cpus();
  sched_setaffinity(0, sizeof all, &all);
  EXPECT_EQ(narrowed, 1);
}

}  // namespace
#endif
