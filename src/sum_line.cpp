#include "sum_line.hpp"

#include <cstdint>
#include <vector>

#include "format.hpp"
#include "wrap.hpp"

namespace subset_sums {
namespace {

// The last values are not recursed over: their 2^kTailLevels subset sums are tabulated once, in
// enumeration order, so that each number of the line costs one addition. 2^12 sums fit in L1.
constexpr std::int32_t kTailLevels = 12;

// One space-terminated number is at most 12 characters ("-2147483648 ").
constexpr std::size_t kNumberWidth = 12;

struct SumLine {
  const Input& input;
  std::int32_t first_tail_level;   // levels from here to n come from `tail`
  std::vector<std::int32_t> tail;  // subset sums of A[first_tail_level..n], take before skip
  OutputBuffer& out;
};

// Writes the block of numbers whose subsets share the choices made above `first_tail_level`,
// asking the buffer for room a chunk at a time.
void write_block(const SumLine& line, std::int32_t head_sum) {
  constexpr std::ptrdiff_t kChunk = 256;
  const std::int32_t* next = line.tail.data();
  const std::int32_t* const end = next + line.tail.size();
  while (next != end) {
    const std::int32_t* const stop = end - next > kChunk ? next + kChunk : end;
    char* p = line.out.room(kChunk * kNumberWidth + kIntRoom);
    for (; next != stop; ++next) {
      p = write_int(p, wrapping_add(head_sum, *next));
      *p++ = ' ';
    }
    line.out.commit(p);
  }
}

// The enumerator: decides A[level] (taken first, then skipped) with `sum` the sum of the values
// taken above it.
void f(const SumLine& line, std::int32_t level, std::int32_t sum) {
  if (level == line.first_tail_level) {
    write_block(line, sum);
    return;
  }
  f(line, level + 1, wrapping_add(sum, line.input.A[level]));
  f(line, level + 1, sum);
}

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

void write_sum_line(const Input& input, OutputBuffer& out) {
  const std::int32_t tail_levels = input.n < kTailLevels ? input.n : kTailLevels;
  const std::int32_t first_tail_level = input.n - tail_levels + 1;
  SumLine line{input, first_tail_level, tail_sums(input, first_tail_level), out};
  f(line, 1, 0);
}

}  // namespace subset_sums
