// plan() at its thresholds: the threads a run plans, and every choice that follows them; and
// that no budget of the chunks in flight changes a byte.
#include "tuning.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model.hpp"
#include "output.hpp"
#include "tool.hpp"

namespace {

using subset_sums::plan;
using subset_sums::Tuning;

Tuning asking(int threads) {
  Tuning tuning;
  tuning.threads = threads;
  return tuning;
}

TEST(Tuning, TheThreadsChooseTheTableTheBuildAndTheChunks) {
  struct Row {
    int threads;
    std::int32_t stored;
    std::size_t build_parts;
    bool ask_for_pages;
    std::size_t slots;
  };
  // n = 22: 64 sum-line jobs and 64 ranges, enough for every thread count here.
  const Row rows[] = {
      {1, 18, 1, false, 1},   {2, 18, 1, true, 6},    {3, 18, 6, false, 8},
      {7, 18, 14, false, 16}, {8, 18, 16, false, 34}, {12, 18, 24, false, 50},
  };
  for (const Row& row : rows) {
    const auto p = plan(22, asking(row.threads));
    SCOPED_TRACE(std::to_string(row.threads) + " threads");
    EXPECT_EQ(p.threads, row.threads);
    EXPECT_EQ(p.stored_levels, row.stored);
    EXPECT_EQ(p.build_parts, row.build_parts);
    EXPECT_EQ(p.ask_for_pages, row.ask_for_pages);
    EXPECT_EQ(p.slots, row.slots);
  }
  // Few threads leave four values to the walk where the sums lie close together, down to a
  // table of 16, and hold them all where they lie far apart, up to 24; many threads leave four
  // however far apart they lie; either stores 24 at most.
  for (const int threads : {1, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads at n = 29, 24, 18, 12");
    EXPECT_EQ(plan(29, asking(threads)).stored_levels, 24);
    EXPECT_EQ(plan(24, asking(threads)).stored_levels, 20);
    EXPECT_EQ(plan(24, asking(threads), true, 64).stored_levels, 20);
    EXPECT_EQ(plan(24, asking(threads), true, 256).stored_levels, 24);
    EXPECT_EQ(plan(27, asking(threads), true, 32).stored_levels, 23);
    EXPECT_EQ(plan(18, asking(threads)).stored_levels, 16);
    EXPECT_EQ(plan(18, asking(threads), false, 16384).stored_levels, 18);
    EXPECT_EQ(plan(12, asking(threads)).stored_levels, 12);
  }
  EXPECT_EQ(plan(29, asking(8)).stored_levels, 24);
  EXPECT_EQ(plan(27, asking(8), true, 4096).stored_levels, 23);
  EXPECT_EQ(plan(24, asking(15), true, 256).stored_levels, 20);
  EXPECT_EQ(plan(20, asking(8), true, 4096).stored_levels, 16);
}

TEST(Tuning, SmallInputsPlanFewerThreadsAndChooseForThose) {
  // A thread per four jobs at most; what follows the threads follows the planned count.
  const auto tiny = plan(9, asking(16));  // one sum-line job and one range: three jobs
  EXPECT_EQ(tiny.threads, 1);
  EXPECT_EQ(tiny.stored_levels, 9);
  EXPECT_EQ(tiny.build_parts, 1u);
  EXPECT_EQ(tiny.slots, 1u);

  // n = 20: 16 sum-line jobs and 16 ranges, 48 jobs: 12 threads at most.
  EXPECT_EQ(plan(20, asking(11)).threads, 11);
  EXPECT_EQ(plan(20, asking(13)).threads, 12);
  EXPECT_EQ(plan(20, asking(4096)).threads, 12);
  // Without the sum line, its 16 jobs are not there to keep threads busy: 32 jobs, 8 threads.
  EXPECT_EQ(plan(20, asking(4096), false).threads, 8);
  // n = 24: 768 jobs, 192 threads (16 on a 32-bit build).
  EXPECT_EQ(plan(24, asking(4096)).threads, sizeof(void*) < 8 ? 16 : 192);
  EXPECT_EQ(plan(0, asking(8)).threads, 1);
}

TEST(Tuning, AsManyThreadsAsAskedWhereTheAddressSpaceHoldsTheirStacks) {
  const auto p = plan(29, asking(4096));
  if constexpr (sizeof(void*) < 8) {
    EXPECT_EQ(p.threads, 16);
  } else {
    EXPECT_EQ(p.threads, 4096);
  }
  // The chunks in flight are the budget's, not the threads': the same at 4096 as at 16.
  const std::size_t chunk = std::size_t{3} << 20;
  EXPECT_EQ(slots_within(p, chunk), slots_within(plan(29, asking(16)), chunk));
  EXPECT_LE(slots_within(p, chunk) * chunk, p.chunk_budget);
  // Chunks of jobs that write nothing are not bounded by the budget, but the walks they keep are.
  EXPECT_EQ(slots_within(p, 0), std::min<std::size_t>(p.slots, 256));
  if constexpr (sizeof(void*) >= 8) {
    EXPECT_EQ(slots_within(p, 0), 256u);
  }
  EXPECT_EQ(slots_within(plan(29, asking(15)), 0), 62u);
}

TEST(Tuning, NoMoreThreadsStartThanTheChunksInFlightKeepBusy) {
  // A slot each and one for the build: the rest would only wait, each costing its stack.
  const auto p = plan(29, asking(4096));
  EXPECT_EQ(subset_sums::threads_within(p, 208), std::min(p.threads, 209));
  EXPECT_EQ(subset_sums::threads_within(p, 1), 2);
  EXPECT_EQ(subset_sums::threads_within(plan(29, asking(1)), 208), 1);
  EXPECT_EQ(subset_sums::threads_within(plan(29, asking(15)), 62), 15);
}

TEST(Tuning, BudgetBoundsTheSlotsAndLeavesAtLeastOne) {
  Tuning tuning = asking(8);
  tuning.chunk_budget = 1000;
  const auto p = plan(22, tuning);  // 34 slots wanted
  EXPECT_EQ(p.chunk_budget, 1000u);
  struct Row {
    std::size_t chunk_bytes, slots;
  };
  for (const Row row : {Row{1, 34}, Row{30, 33}, Row{100, 10}, Row{999, 1}, Row{5000, 1}})
    EXPECT_EQ(slots_within(p, row.chunk_bytes), row.slots) << row.chunk_bytes << " bytes a chunk";
}

TEST(Tuning, JobCountsRoundAndClampTheSizesAsked) {
  struct Row {
    std::int32_t n;
    std::size_t asked, jobs;
  };
  // Sum-line jobs are a power of two of subsets, from one subset to all of them.
  for (const Row row : {Row{0, 0, 1}, Row{0, 64, 1}, Row{5, 0, 32}, Row{5, 3, 16}, Row{5, 64, 1},
                        Row{29, std::size_t{1} << 16, 8192}})
    EXPECT_EQ(subset_sums::sum_line_jobs(row.n, row.asked), row.jobs)
        << "n = " << row.n << ", " << row.asked << " subsets a job";
  // Ranges are at least one, of at least one entry.
  for (const Row row : {Row{0, 1, 1}, Row{10, 0, 1024}, Row{10, 3, 341}, Row{10, 5000, 1}})
    EXPECT_EQ(subset_sums::histogram_ranges(row.n, row.asked), row.jobs)
        << "n = " << row.n << ", " << row.asked << " entries a range";
  // plan() counts them with the same functions, so the pieces cut the work as planned.
  Tuning tuning;
  tuning.sum_line_job = 3;
  tuning.range_entries = 3;
  const auto p = plan(10, tuning);
  EXPECT_EQ(p.sum_line_jobs, 512u);
  EXPECT_EQ(p.ranges, 341u);
}

TEST(Tuning, NoBudgetChangesAByte) {
  // A budget of one byte holds one chunk: one job in flight at a time, the writer formatting
  // whenever the workers are held up, the report's jobs waiting for the build meanwhile.
  std::mt19937 rng(18);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(8 + round));
    for (auto& v : values) v = std::uniform_int_distribution<std::int32_t>(-40, 40)(rng);
    std::string text = std::to_string(values.size());
    for (std::int32_t v : values) {
      text += ' ';
      text += std::to_string(v);
    }
    for (int threads : {1, 3, 9})
      for (std::size_t budget : {std::size_t{1}, std::size_t{0}}) {
        Tuning tuning = asking(threads);
        tuning.stored_levels = 4;
        tuning.sum_line_job = 16;
        tuning.range_entries = 3;
        tuning.piece_entries = 5;
        tuning.smallest_cut = 1;
        tuning.chunk_budget = budget;
        std::istringstream in(text);
        subset_sums::StringSink out;
        std::ostringstream err;
        ASSERT_EQ(subset_sums::run(in, out, err, tuning), 0);
        ASSERT_EQ(out.text, model::output(values))
            << text << " on " << threads << " threads, a budget of " << budget << " bytes";
      }
  }
}

}  // namespace
