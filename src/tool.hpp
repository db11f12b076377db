// The whole tool on given streams, as main runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>

#include "output.hpp"

namespace subset_sums {

inline constexpr const char* kProgramName = "subset-sums";

// How the work is cut up and spread; the defaults are what main uses. Tests set them small so
// that every boundary between jobs is crossed on tiny inputs; none of them changes a byte.
struct Tuning {
  int threads = 1;                  // formatting threads at most; fewer where they would idle
  std::int32_t stored_levels = -1;  // doublings the histogram stores; -1 chooses from n and threads
  std::size_t sum_line_job = 0;     // subsets per sum-line job (a power of two); 0 for the default
  std::size_t range_entries = 0;    // histogram entries per report job, roughly; 0 for the default
};

// Reads the input from `in`, writes the sum line and the report to `out` and any message to
// `err`, and returns the exit status: 0 when the report was written in full (malformed input only
// warns), 1 for a count out of range, a failed write, exhausted memory or a thread that could not
// be started.
int run(std::istream& in, Sink& out, Flush policy, std::ostream& err, const Tuning& tuning = {});

}  // namespace subset_sums
