// The sum line from recursion over the first values and a table of the sums of the last.
#include "sum_line.hpp"

#include <algorithm>
#include <bit>

#include "sums_text.hpp"
#include "tuning.hpp"
#include "wrap.hpp"

namespace subset_sums {
namespace {

// One space-terminated number is at most 12 characters ("-2147483648 ").
constexpr std::size_t kNumberWidth = 12;

// The subset sums of A[first..n] in enumeration order: the sums with A[first] taken, then without.
std::vector<std::int32_t> tail_sums(const Input& input, std::int32_t first) {
  std::vector<std::int32_t> sums{0};
  // Each earlier level doubles the table: taking its value comes first.
  for (std::int32_t level = input.n; level >= first; --level) {
    std::vector<std::int32_t> doubled;
    doubled.reserve(sums.size() * 2);
    for (std::int32_t s : sums) doubled.push_back(wrapping_add(s, input.A[level]));
    doubled.insert(doubled.end(), sums.begin(), sums.end());
    sums = std::move(doubled);
  }
  return sums;
}

}  // namespace

SumLine::SumLine(const Input& input, std::size_t job_subsets)
    : input_(input),
      tail_levels_(std::min(input.n, kTailLevels)),
      tail_(tail_sums(input, input.n - tail_levels_ + 1)) {
  jobs_ = sum_line_jobs(input.n, job_subsets);
  job_levels_ = input.n - std::countr_zero(jobs_);
}

std::size_t SumLine::job_bytes() const {
  return (std::size_t{1} << job_levels_) * kNumberWidth + kStretch * kNumberWidth + kSumsRoom + 1;
}

void SumLine::format(std::size_t job, Chunk& out) const {
  const std::uint64_t first = static_cast<std::uint64_t>(job) << job_levels_;
  if (job_levels_ >= tail_levels_) {
    f(input_.n - job_levels_ + 1, head_sum(first, job_levels_), out);
  } else {
    // Part of one tabulated block.
    const std::size_t in_block = static_cast<std::size_t>(first & (tail_.size() - 1));
    write_block(head_sum(first, tail_levels_), in_block, std::size_t{1} << job_levels_, out);
  }
  if (job + 1 == jobs_) out.put('\n');
}

void SumLine::sums(std::size_t job, std::int32_t* out) const {
  const std::uint64_t first = static_cast<std::uint64_t>(job) << job_levels_;
  // Block by block of the tabulated sums, or part of one.
  const std::size_t count = job_subsets();
  const std::size_t block = std::min(count, tail_.size());
  for (std::size_t done = 0; done < count; done += block) {
    const std::uint64_t subset = first + done;
    const std::int32_t head = head_sum(subset, tail_levels_);
    const std::int32_t* const tail = tail_.data() + (subset & (tail_.size() - 1));
    for (std::size_t i = 0; i < block; ++i) out[done + i] = wrapping_add(head, tail[i]);
  }
}

void SumLine::f(std::int32_t level, std::int32_t sum, Chunk& out) const {
  if (level == input_.n - tail_levels_ + 1) {
    write_block(sum, 0, tail_.size(), out);
    return;
  }
  f(level + 1, wrapping_add(sum, input_.A[level]), out);
  f(level + 1, sum, out);
}

void SumLine::write_block(std::int32_t head_sum, std::size_t first, std::size_t count,
                          Chunk& out) const {
  for (std::size_t done = 0; done < count; done += kStretch) {
    const std::size_t n = std::min(count - done, kStretch);
    char* p = out.room(n * kNumberWidth + kSumsRoom);
    out.commit(write_sums(p, head_sum, tail_.data() + first + done, n));
  }
}

std::int32_t SumLine::head_sum(std::uint64_t subset, std::int32_t low_bits) const {
  // Subset k takes value i exactly when bit n - i of k is 0.
  std::int32_t sum = 0;
  for (std::int32_t i = 1; i <= input_.n - low_bits; ++i)
    if (((subset >> (input_.n - i)) & 1) == 0) sum = wrapping_add(sum, input_.A[i]);
  return sum;
}

}  // namespace subset_sums
