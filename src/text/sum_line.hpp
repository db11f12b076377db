// The sum line: every subset's sum, in the order the enumeration reaches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "chunk.hpp"
#include "input.hpp"

namespace subset_sums {

// The sum of each of the 2^n subsets of A[1..n], each followed by a space, and the line end.
// Subsets are reached depth first, taking each value before skipping it: the first is the whole
// list, the last the empty subset. Sums wrap modulo 2^32.
//
// The line is cut into jobs of the same number of subsets, a power of two: the subsets of a job
// share the choices made for the first values, so each job is a contiguous run of the line that
// can be formatted on its own.
class SumLine {
 public:
  // Jobs of `job_subsets` subsets (rounded down to a power of two), at most 2^n.
  SumLine(const Input& input, std::size_t job_subsets);

  std::size_t jobs() const { return jobs_; }
  // The most bytes a job writes.
  std::size_t job_bytes() const;
  // Writes the numbers of job `job`; the last job also ends the line. Safe to call from several
  // threads at once.
  void format(std::size_t job, Chunk& out) const;
  // The subsets of a job.
  std::size_t job_subsets() const { return std::size_t{1} << job_levels_; }
  // Stores the sums of job `job` at out[0, job_subsets()), as numbers; safe from several
  // threads at once too.
  void sums(std::size_t job, std::int32_t* out) const;

 private:
  // The enumerator: decides A[level] (taken first, then skipped) with `sum` the sum of the values
  // taken above it, down to the tabulated levels.
  void f(std::int32_t level, std::int32_t sum, Chunk& out) const;
  // Writes head_sum plus each of tail_[first, first + count).
  void write_block(std::int32_t head_sum, std::size_t first, std::size_t count, Chunk& out) const;
  // The sum of the values that subset number `subset` takes among the first n - low_bits.
  std::int32_t head_sum(std::uint64_t subset, std::int32_t low_bits) const;

  const Input& input_;
  std::int32_t tail_levels_;        // the last values, not recursed over
  std::vector<std::int32_t> tail_;  // subset sums of the last tail_levels_ values, in order
  std::int32_t job_levels_;         // a job holds 2^job_levels_ subsets
  std::size_t jobs_;
};

}  // namespace subset_sums
