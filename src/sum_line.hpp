// The sum line: every subset's sum, in the order the enumeration reaches them.
#pragma once

#include "input.hpp"
#include "output.hpp"

namespace subset_sums {

// Writes the sum of each of the 2^n subsets of A[1..n], each followed by a space, with no line
// end. Subsets are reached depth first, taking each value before skipping it: the first is the
// whole list, the last the empty subset. Sums wrap modulo 2^32.
void write_sum_line(const Input& input, OutputBuffer& out);

}  // namespace subset_sums
