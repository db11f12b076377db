// The whole tool on given streams, as main runs it.
#pragma once

#include <istream>
#include <ostream>

#include "output.hpp"
#include "progress.hpp"
#include "tuning.hpp"

namespace subset_sums {

inline constexpr const char* kProgramName = "subset-sums";

// What a run writes besides the report, and what it shows while writing.
struct RunOptions {
  // False leaves the sum line out, uncomputed: stdout starts at the histogram block.
  bool sum_line = true;
  // When set, updated as the output is written and finished before any message; the caller's.
  Progress* progress = nullptr;
};

// Reads the input from `in`, writes the sum line and the report to `out` and any message to
// `err`, and returns the exit status: 0 when the report was written in full (malformed input only
// warns), 1 for a count out of range, input that could not be read, a failed write or exhausted
// memory. A thread that cannot start only means fewer threads.
int run(std::istream& in, Sink& out, std::ostream& err, const Tuning& tuning = {},
        const RunOptions& options = {});

}  // namespace subset_sums
