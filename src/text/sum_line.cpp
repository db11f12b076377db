// The sum line from recursion over the first values and a table of the sums of the last.
#include "sum_line.hpp"

#include <algorithm>
#include <bit>
#include <type_traits>

#include "sums_text.hpp"
#include "tuning.hpp"
#include "wrap.hpp"

namespace subset_sums {
namespace {

// One space-terminated number is at most 12 characters ("-2147483648 "), a true sum at most 13:
// below 29 * 2^31 < 10^11 in magnitude ("-62277025792 ").
template <class Sum>
constexpr std::size_t kNumberWidth = sizeof(Sum) == 4 ? 12 : 13;

// A sum plus a value or another sum, of the first one's kind: wrapping modulo 2^32, or for the
// true sums in 64 bits, which they never pass.
template <class Sum>
constexpr Sum add(Sum sum, std::type_identity_t<Sum> other) {
  if constexpr (std::is_same_v<Sum, std::int32_t>) {
    return wrapping_add(sum, other);
  } else {
    return sum + other;
  }
}

// The sums as written: the 32-bit writer for the wrapped ones, the 64-bit one for the true ones.
char* write(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  return write_sums(p, head, tail, count);
}
char* write(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count) {
  return write_sums64(p, head, tail, count);
}

// The subset sums of A[first..n] in enumeration order: the sums with A[first] taken, then without.
template <class Sum>
std::vector<Sum> tail_sums(const Input& input, std::int32_t first) {
  std::vector<Sum> sums{0};
  // Each earlier level doubles the table: taking its value comes first.
  for (std::int32_t level = input.n; level >= first; --level) {
    std::vector<Sum> doubled;
    doubled.reserve(sums.size() * 2);
    for (Sum s : sums) doubled.push_back(add(s, input.A[level]));
    doubled.insert(doubled.end(), sums.begin(), sums.end());
    sums = std::move(doubled);
  }
  return sums;
}

}  // namespace

template <>
const std::vector<std::int32_t>& SumLine::tail<std::int32_t>() const {
  return tail_;
}
template <>
const std::vector<std::int64_t>& SumLine::tail<std::int64_t>() const {
  return exact_tail_;
}

SumLine::SumLine(const Input& input, std::size_t job_subsets)
    : input_(input), tail_levels_(std::min(input.n, kTailLevels)) {
  const std::int32_t first = input.n - tail_levels_ + 1;
  if (input.exact) {
    exact_tail_ = tail_sums<std::int64_t>(input, first);
  } else {
    tail_ = tail_sums<std::int32_t>(input, first);
  }
  jobs_ = sum_line_jobs(input.n, job_subsets);
  job_levels_ = input.n - std::countr_zero(jobs_);
}

std::size_t SumLine::job_bytes() const {
  const std::size_t width = input_.exact ? kNumberWidth<std::int64_t> : kNumberWidth<std::int32_t>;
  return (std::size_t{1} << job_levels_) * width + kStretch * width + kSumsRoom + 1;
}

void SumLine::format(std::size_t job, Chunk& out) const {
  if (input_.exact) {
    format_job<std::int64_t>(job, out);
  } else {
    format_job<std::int32_t>(job, out);
  }
  if (job + 1 == jobs_) out.put('\n');
}

void SumLine::sums(std::size_t job, std::int32_t* out) const {
  if (input_.exact) {
    // The true sums modulo 2^32 are the wrapped ones.
    store_job<std::int64_t>(job, out);
  } else {
    store_job<std::int32_t>(job, out);
  }
}

void SumLine::sums(std::size_t job, std::int64_t* out) const {
  if (input_.exact) {
    store_job<std::int64_t>(job, out);
  } else {
    store_job<std::int32_t>(job, out);
  }
}

template <class Sum>
void SumLine::format_job(std::size_t job, Chunk& out) const {
  const std::uint64_t first = static_cast<std::uint64_t>(job) << job_levels_;
  if (job_levels_ >= tail_levels_) {
    f(input_.n - job_levels_ + 1, head_sum<Sum>(first, job_levels_), out);
  } else {
    // Part of one tabulated block.
    const std::size_t in_block = static_cast<std::size_t>(first & (tail<Sum>().size() - 1));
    write_block(head_sum<Sum>(first, tail_levels_), in_block, std::size_t{1} << job_levels_, out);
  }
}

template <class Sum, class Out>
void SumLine::store_job(std::size_t job, Out* out) const {
  const std::vector<Sum>& table = tail<Sum>();
  const std::uint64_t first = static_cast<std::uint64_t>(job) << job_levels_;
  // Block by block of the tabulated sums, or part of one.
  const std::size_t count = job_subsets();
  const std::size_t block = std::min(count, table.size());
  for (std::size_t done = 0; done < count; done += block) {
    const std::uint64_t subset = first + done;
    const Sum head = head_sum<Sum>(subset, tail_levels_);
    const Sum* const sums = table.data() + (subset & (table.size() - 1));
    // The true sums stored in 32 bits are wrapped by the cast.
    for (std::size_t i = 0; i < block; ++i) out[done + i] = static_cast<Out>(add(head, sums[i]));
  }
}

template <class Sum>
void SumLine::f(std::int32_t level, Sum sum, Chunk& out) const {
  if (level == input_.n - tail_levels_ + 1) {
    write_block(sum, 0, tail<Sum>().size(), out);
    return;
  }
  f(level + 1, add(sum, input_.A[level]), out);
  f(level + 1, sum, out);
}

template <class Sum>
void SumLine::write_block(Sum head_sum, std::size_t first, std::size_t count, Chunk& out) const {
  const Sum* const sums = tail<Sum>().data() + first;
  for (std::size_t done = 0; done < count; done += kStretch) {
    const std::size_t n = std::min(count - done, kStretch);
    char* p = out.room(n * kNumberWidth<Sum> + kSumsRoom);
    out.commit(write(p, head_sum, sums + done, n));
  }
}

template <class Sum>
Sum SumLine::head_sum(std::uint64_t subset, std::int32_t low_bits) const {
  // Subset k takes value i exactly when bit n - i of k is 0.
  Sum sum = 0;
  for (std::int32_t i = 1; i <= input_.n - low_bits; ++i)
    if (((subset >> (input_.n - i)) & 1) == 0) sum = add(sum, input_.A[i]);
  return sum;
}

}  // namespace subset_sums
