// The whole tool on given streams, as main runs it.
#pragma once

#include <istream>
#include <ostream>

#include "output.hpp"
#include "tuning.hpp"

namespace subset_sums {

inline constexpr const char* kProgramName = "subset-sums";

// Reads the input from `in`, writes the sum line and the report to `out` and any message to
// `err`, and returns the exit status: 0 when the report was written in full (malformed input only
// warns), 1 for a count out of range, input that could not be read, a failed write or exhausted
// memory. A thread that cannot start only means fewer threads.
int run(std::istream& in, Sink& out, std::ostream& err, const Tuning& tuning = {});

}  // namespace subset_sums
