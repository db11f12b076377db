// The whole tool on given streams, as main runs it.
#pragma once

#include <istream>
#include <ostream>

#include "histogram.hpp"
#include "output.hpp"

namespace subset_sums {

inline constexpr const char* kProgramName = "subset-sums";

// Reads the input from `in`, writes the sum line and the report to `out` and any message to
// `err`, and returns the exit status: 0 when the report was written in full (malformed input only
// warns), 1 for a count out of range, a failed write or exhausted memory. `stored_levels` is
// how many doublings the histogram keeps in memory before it streams the rest.
int run(std::istream& in, Sink& out, Flush policy, std::ostream& err,
        std::int32_t stored_levels = Histogram::kDefaultMaterializedLevels);

}  // namespace subset_sums
