// How the work is cut up and spread, chosen in one place from n and the threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace subset_sums {

// What a caller asks for; 0 (or -1) leaves the choice to plan(). Tests set the sizes small so
// that every boundary between jobs is crossed on tiny inputs; none of them changes a byte.
struct Tuning {
  int threads = 1;                  // threads at most
  std::int32_t stored_levels = -1;  // values the histogram's table stores
  std::size_t sum_line_job = 0;     // subsets per sum-line job (a power of two)
  std::size_t range_entries = 0;    // histogram entries per report job, roughly
  std::size_t piece_entries = 0;    // entries a walk merges at a time, at most
  std::size_t smallest_cut = 0;     // entries a doubling needs to be cut between threads
  int refuse_threads_from = -1;     // for tests: every thread start from this one on fails
};

// What a run does.
struct Plan {
  int threads = 1;                 // workers to start; 1 runs everything on the calling thread
  std::int32_t stored_levels = 0;  // values the table stores; the rest are merged as walked
  std::size_t build_parts = 1;     // merges each large doubling is cut into
  std::size_t smallest_cut = 0;    // entries a doubling needs to be cut
  bool ask_for_pages = false;      // whether a free thread asks for the uncut build's pages
  std::size_t sum_line_job = 0;    // subsets per sum-line job
  std::size_t range_entries = 0;   // entries per report job, roughly
  std::size_t piece_entries = 0;   // entries a walk merges at a time, at most
  std::size_t slots = 1;           // chunks in flight
};

// The plan for n values, with what `asked` sets kept as it is.
Plan plan(std::int32_t n, const Tuning& asked);

}  // namespace subset_sums
