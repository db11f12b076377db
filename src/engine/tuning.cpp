// The tuning constants, each chosen by the bench/run row named beside it.
#include "tuning.hpp"

#include <algorithm>
#include <bit>

#include "cpus.hpp"

namespace subset_sums {
namespace {

// The most values the table stores: two tables of 2^24 entries of 8 bytes, the memory figure of
// bench/run ("peak RSS" rows).
constexpr std::int32_t kMostStoredLevels = 24;
// The table leaves kValuesWalked values to the walk, 16 runs, up to the most it stores: a table
// of a sixteenth of the entries is built in a sixteenth of the time and is read from the caches,
// and the walk tallies the runs' stretches. Below kManyThreads, where the sums lie more than
// kMostKeysApartWalked keys apart on average, the walk would sort its pieces instead, and a
// table of all the values up to the most it stores is walked as it is, faster. One core, n = 24
// (bench/path_tool with PATH_TOOL_LEVELS, the whole table against four values walked): sums 1
// key apart (powers) 0.100 s against 0.055 s, 8 apart 0.127 s against 0.068 s, 32 apart 0.130 s
// against 0.091 s, 128 apart 0.144 s against 0.158 s, random (256 apart) 0.205 s against
// 0.237 s; n = 27 random, one and two cores, 23 values stored rather than 24 took 0.84 and 0.74
// of the time. From n = 28 on the table is the most it stores, as it was: a table of 23 values
// at n = 29 took half the memory but was no faster on one core, and without the sum line slower.
// Inputs of up to kStoredWhole values, done in milliseconds, are held whole.
constexpr std::int32_t kValuesWalked = 4;
constexpr double kMostKeysApartWalked = 64;
constexpr std::int32_t kStoredWhole = 16;

// From this many threads on, the table leaves kValuesWalked values to the walk however far apart
// the sums lie: the walks sort their pieces side by side, and the build, which everything after
// the sum line waits for, is a quarter as long as with two values walked, its fresh pages a
// quarter as many. 15 cores (bench/path_tool with PATH_TOOL_LEVELS, a table of n - 4 values
// against n - 2 or 24), n = 24 random: the full run 0.033 s against 0.037 s, --no-sum-line
// 0.041 s against 0.043 s, --summary 0.018 s against 0.020 s; powers 0.020 s against 0.022 s,
// 0.021 s against 0.023 s, 0.011 s against 0.014 s; n = 26 random and powers 0.74 to 0.99 of
// the time, n = 27 0.87 to 1.01; 8 cores alike. At n = 29 the table is the most it stores, as
// before: 23 values took 1.04 to 1.12 of the time.
constexpr int kManyThreads = 8;

// From this many threads on, the large doublings are cut into merges on every thread; below it
// one thread builds while the others write the sum line ("n = 24 random, 2 cores").
constexpr int kSplitBuildThreads = 3;
// With two threads the build is not cut, and the one that writes the sum line asks the system for
// the pages the build will write once it is free ("n = 24 random, 2 cores").
constexpr int kAskForPagesThreads = 2;
// Merges per thread in a cut doubling, so that a thread held up by a sum-line job is made up for;
// and the smallest doubling worth cutting ("n = 24 random into /dev/null, all cores").
constexpr std::size_t kBuildPartsPerThread = 2;
constexpr std::size_t kSmallestCutDoubling = std::size_t{1} << 16;

// Subsets per sum-line job and entries per report job: each job is a hand-off between threads
// ("n = 29 random into /dev/null, all cores").
constexpr std::size_t kSumLineJob = std::size_t{1} << 16;
constexpr std::size_t kRangeEntries = std::size_t{1} << 16;
// Entries a walk merges at a time: its two lists stay in the core's cache ("n = 29 random into
// /dev/null, all cores" and "n = 29 random, 1 core").
constexpr std::size_t kPieceEntries = std::size_t{1} << 12;

// Chunks per thread: one being formatted, one formatted and waiting for the writer ("n = 24
// into a pipe"). With many threads a thread held up in a job (by the system, by another process)
// stops every other at its chunks sooner: more of them ride it out ("n = 29 random into
// /dev/null, all cores"). The budget below bounds them all the same.
constexpr std::size_t kSlotsPerThread = 2;
constexpr std::size_t kSlotsPerThreadOnManyThreads = 4;

// Memory, threads and the output in flight.

// What the chunks in flight may hold together, however many threads there are: some fifty chunks
// of a usual job, enough that a thread held up by a long range does not stop the others on every
// core here ("n = 29 random into /dev/null, every core", "n = 29 random: --threads=256 /
// default"), and few enough that the run's peak (the table's two halves during the build and the
// sum line's chunks, then one table and the report's) stays under 256 MiB at n = 29 ("n = 29
// random, every core: peak RSS"). A chunk's pages are only taken as it is written.
constexpr std::size_t kChunkBudget = std::size_t{160} << 20;

// The most chunks in flight, whatever the budget: jobs that write nothing (--summary, --bins) have
// chunks the budget cannot bound, and each slot keeps a walk, whose marks alone take 16 KiB from
// the start: 4096 threads and their 16386 walks took 730 MiB at n = 29 ("n = 29 random --summary,
// --threads=4096: peak RSS"). The budget holds 208 chunks of n = 29's jobs, so the report's never
// come near it.
constexpr std::size_t kMostSlots = 256;

// The fewest entries a cut doubling gives each of its merges: with many more threads than cores
// the small doublings would otherwise be cut into merges of a few entries each, every one a
// hand-off ("n = 24 random: --threads=4096 / default"; the default cuts no doubling finer).
constexpr std::size_t kSmallestMerge = std::size_t{1} << 11;

// Jobs per thread at least: a thread costs its start, its stack and its end, and more threads
// than jobs can keep busy only queue for them ("n = 24 random: --threads=4096 / default": 768
// jobs; at one thread per two jobs, 384 threads took 2.1 times the default's time).
constexpr std::size_t kJobsPerThread = 4;

// A 32-bit address space holds the tables, the chunks and the stacks of this many threads, not
// of thousands: each thread reserves its stack's address space (8 MiB under glibc by default),
// and 4096 of them would not fit in 4 GiB. Nothing else a thread costs grows with their number.
constexpr int kMostThreadsIn32Bits = 16;

}  // namespace

std::size_t sum_line_jobs(std::int32_t n, std::size_t job_subsets) {
  const std::uint64_t subsets = std::uint64_t{1} << n;
  const std::uint64_t per_job = std::clamp<std::uint64_t>(std::bit_floor(job_subsets), 1, subsets);
  return static_cast<std::size_t>(subsets / per_job);
}

std::size_t histogram_ranges(std::int32_t n, std::size_t range_entries) {
  return std::max<std::size_t>((std::size_t{1} << n) / std::max<std::size_t>(range_entries, 1), 1);
}

std::size_t sum_line_job(const Tuning& asked) {
  return asked.sum_line_job > 0 ? asked.sum_line_job : kSumLineJob;
}

Plan plan(std::int32_t n, const Tuning& asked, bool sum_line, double keys_apart) {
  Plan p;
  int threads = std::max(asked.threads, 1);
  if constexpr (sizeof(void*) < 8) threads = std::min(threads, kMostThreadsIn32Bits);
  p.sum_line_job = sum_line_job(asked);
  p.range_entries = asked.range_entries > 0 ? asked.range_entries : kRangeEntries;
  // No range holds more than the histogram's 2^n entries: chunks sized for more would only be
  // taken and given back (inputs of a few values spent most of their time so under the fuzzer).
  if (n < 63)
    p.range_entries =
        static_cast<std::size_t>(std::min<std::uint64_t>(p.range_entries, std::uint64_t{1} << n));
  p.piece_entries = asked.piece_entries > 0 ? asked.piece_entries : kPieceEntries;
  p.sum_line_jobs = sum_line_jobs(n, p.sum_line_job);
  p.ranges = histogram_ranges(n, p.range_entries);

  // A thread per kJobsPerThread jobs at most, so that none starts only to find the list empty:
  // small inputs, a few jobs, run on the calling thread alone. Every choice below follows the
  // threads planned here, not those asked for.
  const std::size_t jobs = (sum_line ? p.sum_line_jobs : 0) + 2 * p.ranges;
  p.threads = static_cast<int>(
      std::clamp<std::size_t>(jobs / kJobsPerThread, 1, static_cast<std::size_t>(threads)));
  if (asked.stored_levels >= 0) {
    p.stored_levels = std::clamp(asked.stored_levels, 0, n);
  } else if (p.threads < kManyThreads && keys_apart > kMostKeysApartWalked &&
             n <= kMostStoredLevels) {
    p.stored_levels = n;
  } else {
    p.stored_levels =
        std::min(kMostStoredLevels, std::max(n - kValuesWalked, std::min(n, kStoredWhole)));
  }
  p.build_parts = p.threads >= kSplitBuildThreads
                      ? kBuildPartsPerThread * static_cast<std::size_t>(p.threads)
                      : 1;
  p.smallest_cut = asked.smallest_cut > 0 ? asked.smallest_cut : kSmallestCutDoubling;
  // Tests that cut every doubling cut it into merges of any size too.
  p.smallest_merge = asked.smallest_cut > 0 ? 1 : kSmallestMerge;
  p.ask_for_pages = p.threads == kAskForPagesThreads;
  // One thread formats and writes each job in turn, into one chunk.
  p.slots = p.threads == 1
                ? 1
                : (p.threads >= kManyThreads ? kSlotsPerThreadOnManyThreads : kSlotsPerThread) *
                          static_cast<std::size_t>(p.threads) +
                      2;
  p.chunk_budget = asked.chunk_budget > 0 ? asked.chunk_budget : kChunkBudget;
  return p;
}

std::size_t slots_within(const Plan& plan, std::size_t chunk_bytes) {
  return std::clamp<std::size_t>(plan.chunk_budget / std::max<std::size_t>(chunk_bytes, 1), 1,
                                 std::min(plan.slots, kMostSlots));
}

int threads_within(const Plan& plan, std::size_t slots) {
  return static_cast<int>(
      std::clamp<std::size_t>(slots + 1, 1, static_cast<std::size_t>(plan.threads)));
}

std::uint64_t memory_for_shares() {
  const std::uint64_t machine = usable_memory();
  return machine > 0 ? machine : std::uint64_t{2} << 30;
}

std::uint64_t default_memory() {
  const std::uint64_t half = memory_for_shares() / 2;
  // A 32-bit process has 4 GiB of addresses at most, its code and stacks among them.
  if constexpr (sizeof(void*) < 8) return std::min(half, std::uint64_t{1} << 30);
  return half;
}

}  // namespace subset_sums
