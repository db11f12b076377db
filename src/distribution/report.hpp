// The report that follows the sum line.
#pragma once

#include <cstddef>

#include "chunk.hpp"
#include "dense_table.hpp"
#include "input.hpp"
#include "ranges.hpp"
#include "wide_table.hpp"

namespace subset_sums {

// The histogram block (one "count sum" line per distinct sum, in ascending order), the reference
// count (the count of the greatest sum) on a line of its own, and the sums reached exactly that
// often, each followed by a space, with no final line end.
//
// Cut into jobs by the histogram's ranges: first the histogram block, a job per range, then the
// matching sums, a job per range, the first of them led by the reference count. `Source` is the
// histogram walked: the stored table's runs (Ranges), the wide table of more values or the dense
// table, whose counts of many words are written from its counts directly.
template <class Source>
class Report {
 public:
  // With `exact`, the sums are the true ones (Input::exact), as the source's keys count them.
  Report(Source& M, bool exact) : M_(M), exact_(exact) {}

  std::size_t jobs() const { return 2 * M_.count(); }
  // Writes job `job` with walk number `walk`, once the histogram is built.
  void format(std::size_t job, int walk, Chunk& out) const;

 private:
  Source& M_;
  bool exact_;
};

// The most bytes a job of the report on `entries` entries writes, about, with counts of 32 bits or
// of 64 (`wide_counts`), and wrapped sums (`sum_width` 0) or true sums of at most `sum_width`
// characters: what the engine sizes the report's chunks by.
std::size_t report_job_bytes(std::size_t entries, bool wide_counts, std::size_t sum_width);
// The characters of the widest true sum of `input`'s values.
std::size_t true_sum_width(const Input& input);

extern template class Report<Ranges>;
extern template class Report<WideTable>;
extern template class Report<DenseTable>;

}  // namespace subset_sums
