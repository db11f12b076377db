// The report that follows the sum line.
#pragma once

#include <cstddef>

#include "histogram.hpp"
#include "output.hpp"

namespace subset_sums {

// The histogram block (one "count sum" line per distinct sum, in ascending order), the reference
// count (the count of the greatest sum) on a line of its own, and the sums reached exactly that
// often, each followed by a space, with no final line end.
//
// Cut into jobs by the histogram's ranges: first the histogram block, a job per range, then the
// matching sums, a job per range, the first of them led by the reference count.
class Report {
 public:
  explicit Report(const Histogram& M) : M_(M) {}

  std::size_t jobs() const { return 2 * M_.ranges(); }
  // Whether job `job` writes histogram lines, which an interactive reader gets one by one.
  bool in_histogram_block(std::size_t job) const { return job < M_.ranges(); }
  // The most bytes a job writes.
  std::size_t job_bytes() const;
  // The work area a job needs beside its chunk, in words.
  std::size_t job_work_words() const { return M_.scratch_entries(); }
  // Writes job `job`, once the histogram is built. Safe to call from several threads at once.
  void format(std::size_t job, Chunk& out) const;

 private:
  const Histogram& M_;
};

}  // namespace subset_sums
