// The text of --summary and of --bins, from the numbers of the distribution.
#pragma once

#include <string>

#include "distribution.hpp"
#include "input.hpp"
#include "output.hpp"

namespace subset_sums {

// The summary of the distribution of `input`'s sums: a "name value" line each fact, every line
// ended; the mean and the deviation in the shortest text that reads back as the same double.
std::string summary_text(const Input& input, const Summary& s);

// Writes the bins to `out`, a "count low high" line each, a block of lines at a time.
void write_bins_text(const Bins& bins, Sink& out);

}  // namespace subset_sums
