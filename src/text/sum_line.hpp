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
// list, the last the empty subset. Sums wrap modulo 2^32, or with input.exact are the true sums,
// of up to twelve characters with the sign.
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
  // threads at once too. The sums wrapped modulo 2^32, whatever input.exact says.
  void sums(std::size_t job, std::int32_t* out) const;
  // The same as the line writes them: the true sums with input.exact, else the wrapped ones.
  void sums(std::size_t job, std::int64_t* out) const;

 private:
  // Each of these for the wrapped sums (Sum is std::int32_t) and for the true ones
  // (std::int64_t), in the table of their own.
  //
  // The sums of a job written, or stored.
  template <class Sum>
  void format_job(std::size_t job, Chunk& out) const;
  template <class Sum, class Out>
  void store_job(std::size_t job, Out* out) const;
  // The enumerator: decides A[level] (taken first, then skipped) with `sum` the sum of the values
  // taken above it, down to the tabulated levels.
  template <class Sum>
  void f(std::int32_t level, Sum sum, Chunk& out) const;
  // Writes head_sum plus each of tail[first, first + count).
  template <class Sum>
  void write_block(Sum head_sum, std::size_t first, std::size_t count, Chunk& out) const;
  // The sum of the values that subset number `subset` takes among the first n - low_bits.
  template <class Sum>
  Sum head_sum(std::uint64_t subset, std::int32_t low_bits) const;
  // The table of the sums of this kind.
  template <class Sum>
  const std::vector<Sum>& tail() const;

  const Input& input_;
  std::int32_t tail_levels_;  // the last values, not recursed over
  // Subset sums of the last tail_levels_ values, in order: wrapped, or with input.exact the true
  // ones; the other table is empty.
  std::vector<std::int32_t> tail_;
  std::vector<std::int64_t> exact_tail_;
  std::int32_t job_levels_;  // a job holds 2^job_levels_ subsets
  std::size_t jobs_;
};

}  // namespace subset_sums
