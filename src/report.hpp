// The report that follows the sum line.
#pragma once

#include "histogram.hpp"
#include "output.hpp"

namespace subset_sums {

// Ends the sum line, then writes the histogram block (one "count sum" line per distinct sum, in
// ascending order), the reference count (the count of the greatest sum) on a line of its own, and
// the sums reached exactly that often, each followed by a space, with no final line end.
void write_report(const Histogram& M, OutputBuffer& out);

}  // namespace subset_sums
