// How the work is cut up and spread, chosen in one place from n and the threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace subset_sums {

// What a caller asks for: the threads, and sizes where 0 (or -1) leaves the choice to plan().
// Tests set the sizes small so that every boundary between jobs is crossed on tiny inputs; none
// of them changes a byte.
struct Tuning {
  int threads = 1;                  // threads in all, the calling one included, at most (below
                                    // 1: one); main() asks for the CPUs unless told otherwise
  std::int32_t stored_levels = -1;  // values the histogram's table stores
  std::size_t sum_line_job = 0;     // subsets per sum-line job (a power of two)
  std::size_t range_entries = 0;    // histogram entries per report job, roughly
  std::size_t piece_entries = 0;    // entries a walk merges at a time, at most
  std::size_t smallest_cut = 0;     // entries a doubling needs to be cut between threads
  std::size_t chunk_budget = 0;     // bytes of output in flight at most
  int refuse_threads_from = -1;     // for tests: every thread start from this one on fails
  std::size_t most_wide_sums = 0;   // the most sums the wide table of more than 29 values holds
  std::uint64_t memory = 0;         // bytes the histogram's form may take; 0 for the default
                                    // share of the machine's (default_memory())
  // For tests: the form of the histogram, where the input allows it; kAny chooses by cost.
  enum class Form { kAny, kDense, kWide, kRuns } form = Form::kAny;
};

// What a run does.
struct Plan {
  int threads = 1;                 // threads in all, the calling one included; 1 runs everything
                                   // on the calling thread
  std::int32_t stored_levels = 0;  // values the table stores; the rest are merged as walked
  std::size_t build_parts = 1;     // merges each large doubling is cut into
  std::size_t smallest_cut = 0;    // entries a doubling needs to be cut
  std::size_t smallest_merge = 1;  // entries a cut doubling gives each merge, at least
  bool ask_for_pages = false;      // whether a free thread asks for the uncut build's pages
  std::size_t sum_line_job = 0;    // subsets per sum-line job
  std::size_t sum_line_jobs = 1;   // the jobs the sum line is cut into
  std::size_t range_entries = 0;   // entries per report job, roughly
  std::size_t ranges = 1;          // the ranges the histogram is cut into, a report job each
  std::size_t piece_entries = 0;   // entries a walk merges at a time, at most
  std::size_t slots = 1;           // chunks in flight the threads could use; slots_within()
                                   // bounds them by the budget
  std::size_t chunk_budget = 0;    // bytes all chunks in flight may hold together
};

// The most threads a run is asked for, on the command line or from Python.
inline constexpr int kMostThreads = 4096;

// The memory budget when none is given: half of what the process may take (usable_memory()), so
// that a run leaves the other half to the programs its output goes to and to the system's page
// cache; 1 GiB where the machine's memory is unknown, and at most that in a 32-bit process.
std::uint64_t default_memory();
// What a share of the memory (--memory=50%) is a share of: usable_memory(), or 2 GiB where that
// is unknown.
std::uint64_t memory_for_shares();

// The subsets per sum-line job: what `asked` sets, or the default.
std::size_t sum_line_job(const Tuning& asked);

// The plan for n values, with what `asked` sets kept as it is; without the sum line its jobs are
// not among those the threads are planned for. `keys_apart` is how far apart the histogram's
// keys lie on average (the span of its keys over 2^n), 0 where it is not known.
Plan plan(std::int32_t n, const Tuning& asked, bool sum_line = true, double keys_apart = 0);

// ---- Sizes the pieces choose for themselves, whatever the plan. Each names the bench/run row
// that chose it. ----

// Numbers (sum line) or lines (report) formatted between two requests for room from the chunk:
// large enough that the check costs nothing per number ("n = 29 random, 1 core").
inline constexpr std::size_t kStretch = 256;

// The sum line tabulates the subset sums of its last values, in enumeration order, so that each
// number costs one addition; 2^12 sums fit in the core's first cache ("n = 29 random, 1 core").
inline constexpr std::int32_t kTailLevels = 12;

// Keys sampled from each run per range: enough that the ranges come out even ("n = 29 random
// into /dev/null, all cores").
inline constexpr std::size_t kSamplesPerRange = 16;

// Bits of key a radix pass of a piece sorts by: two passes for a piece of random sums at n = 24
// on many threads (their keys spread over 2^20), where 8 bits took three; 2048 counters a pass
// still stay in the first cache ("n = 24 random into /dev/null, all cores").
inline constexpr int kDigitBits = 11;

// Below this many entries on either side a merge is not cut into two run side by side: the cut
// costs a search ("n = 24 random into /dev/null, all cores").
inline constexpr std::size_t kSmallestSplitMerge = 64;

// A piece whose keys lie close together is tallied (a counter per key) instead of sorted, over
// at most this many keys per entry a piece may hold: a walk's counters then take 16 bytes per
// entry of its pieces ("n = 29 random, 1 core": random sums there lie 8 keys apart, so a tally
// holds half a piece; 2 keys an entry was slower).
inline constexpr std::size_t kTallyKeysPerEntry = 4;
// The sums reached once are told apart by two marks a key and no counter: a piece of them is
// tallied over this many keys per entry of a piece, its marks still 4 bytes an entry ("n = 29
// random --no-sum-line, all cores": fewer pieces, each a pass over every run).
inline constexpr std::size_t kOnceKeysPerEntry = 16;
// Or, where the sums lie fewer than kOnceBytesSpread keys apart on average, by a byte of state a
// key, over this many keys per entry of a piece, 8 bytes an entry: a byte is read and written
// once an entry where the marks are two words, and every key's byte is read out after, which
// costs more than it saves where the sums lie far apart ("n = 29 random --no-sum-line, one core",
// 8 keys apart: 0.96 of the time; "n = 27 random, two cores", 32 apart: 1.07 of it, and 16 keys
// per entry slower at both).
inline constexpr std::size_t kOnceByteKeysPerEntry = 8;
inline constexpr std::uint64_t kOnceBytesSpread = 16;
// Pieces are tallied while this many times the tally's keys hold a piece's worth of the entries
// left; sparser ones are sorted, as a tally would hold too few entries ("n = 27 random,
// 2 cores").
inline constexpr std::size_t kTallyReach = 16;
// A piece's tally, or its sort as it gathers the parts, asks for the entries this many bytes
// past those it reads, a line for every line it reads, where the walk asked for all of the next
// piece's entries of each run at once as it cut this one: the next piece's entries of a run
// follow those of this one, and a burst of a line for each of them filled the core's queue of
// misses and stopped it. bench/path_tool, 5 runs unless said: n = 29 random (tallied), one core,
// AVX2 --no-sum-line 2.544 s to 2.361 s, full 3.132 s to 3.023 s; AVX-512 full 2.420 s to
// 2.246 s; 15 cores AVX2 --no-sum-line 0.242 s to 0.232 s (9 runs). Sorted: n = 24 random,
// 15 cores, --no-sum-line 0.0397 s to 0.0355 s (11 runs); n = 27 random, two cores, 0.597 s to
// 0.588 s. 1 KiB, 2 KiB and 4 KiB alike.
inline constexpr std::size_t kPieceReadAheadBytes = 2048;

// Sums further apart than this on average are written from scratch, not as the last three digits
// of a block of a thousand, each block holding too few of them ("n = 24 random into /dev/null,
// all cores": sums there lie 256 apart, four to a block, and blocks took 8 % less time).
inline constexpr std::uint32_t kMostMeanAscendingStep = 500;

// ---- Sizes the plan derives, and sizes of the machine and the system. ----

// The jobs of `job_subsets` subsets (rounded down to a power of two, at least 1, at most 2^n)
// the sum line of n values is cut into.
std::size_t sum_line_jobs(std::int32_t n, std::size_t job_subsets);
// The ranges of about `range_entries` entries (at least 1) the histogram of n values is cut into.
std::size_t histogram_ranges(std::int32_t n, std::size_t range_entries);

// The chunks in flight when each starts with `chunk_bytes`: as many as the threads could use
// and the budget holds, and at least one.
std::size_t slots_within(const Plan& plan, std::size_t chunk_bytes);

// The threads a run starts once its chunks in flight are known: one per slot at most and one for
// the build. A thread beyond those could only wait for a chunk, and would cost its stack's pages
// all the same, two under glibc, 33 MiB at 4096 threads ("n = 29 zeros, every --threads: peak
// RSS").
int threads_within(const Plan& plan, std::size_t slots);

// A chunk starts with room for a range of this many times the asked entries: the sampled bounds
// cut ranges unevenly, and at n = 29 random about half of them hold close to twice the entries
// asked for ("n = 29 random, every core: peak RSS" and "n = 29 random into /dev/null").
inline constexpr std::size_t kUsualRangeWidth = 2;

// A range's start is searched for in every run of the stored table. Where more than 29 values are
// walked as runs, and the jobs write no text (a summary, bins, arrays), a range holds at least
// this many entries a run, as n = 29's 2^16 entries over 32 runs do, so that the searches stay
// the same share of the walk ("--summary, 15 cores: n = 32 random / n = 29 random" in
// bench/distribution: 65536 ranges over 256 runs spent a quarter of the run searching). The
// report's ranges stay as they are: their chunks are sized by them.
inline constexpr std::size_t kLeastRangeEntriesPerRun = 2048;

// Sizes of the machine and the system, fixed at build time.

// Two threads that write to the same line of this many bytes slow each other down: the line of
// x86-64 and of most ARM cores. Slots and walks each keep to lines of their own ("n = 29 random
// into /dev/null, every core"; a wrong guess costs time, never a byte).
inline constexpr std::size_t kCacheLine = 64;

// The pipe on stdout is raised to this many bytes: a reader that takes a pipe's worth at a time
// wakes fewer times ("n = 24 random into a pipe to bench/count_bytes", and the same with the
// reader raising the pipe to 1 MiB).
inline constexpr std::size_t kPipeBytes = std::size_t{1} << 20;

// Standard input is read this many bytes at a time. The input is at most 64 numbers, so no
// bench/run row measures it: one read takes any reasonable input whole, and the buffer is the
// most read ahead of what the values use.
inline constexpr std::size_t kReadBytes = std::size_t{1} << 16;

}  // namespace subset_sums
