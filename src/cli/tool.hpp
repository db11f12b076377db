// The whole tool on given streams, as main runs it.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "output.hpp"
#include "progress.hpp"
#include "tuning.hpp"

namespace subset_sums {

inline constexpr const char* kProgramName = "subset-sums";

// What a run writes besides the report, and what it shows while writing.
struct RunOptions {
  // What stdout holds: the report, or instead of it (and without the sum line) the summary of
  // the distribution or its bins.
  enum class Form { report, summary, bins };
  Form form = Form::report;
  // For Form::bins: at most this many bins, 1 to kMostBins.
  std::uint32_t bins = 1;
  // False leaves the sum line out, uncomputed: stdout starts at the histogram block. The other
  // forms never have it.
  bool sum_line = true;
  // The true sums, signed 64-bit integers, rather than the sums modulo 2^32 (Input::exact).
  bool exact = false;
  // When set, updated as the output is written and finished before any message; the caller's.
  Progress* progress = nullptr;
};

// Reads the input from `in`, writes the sum line and the report (or the summary, or the bins)
// to `out` and any message to `err`, and returns the exit status: 0 when the output was written
// in full (malformed input only warns), 1 for a count out of range, input that could not be
// read, a failed write, exhausted memory or more values than can be counted. A thread that cannot
// start only means fewer threads.
int run(std::istream& in, Sink& out, std::ostream& err, const Tuning& tuning = {},
        const RunOptions& options = {});

}  // namespace subset_sums
