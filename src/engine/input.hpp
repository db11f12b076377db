// Reading the count and the values.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace subset_sums {

// The largest count with the sum line (2^29 numbers). Without it any count is read: what a run
// can take is for the memory it would need to say (engine.hpp).
inline constexpr std::int32_t kMaxCount = 29;

// A read that the system refused, thrown by the stream buffer read from; `error` is the errno
// value.
class ReadError : public std::runtime_error {
 public:
  explicit ReadError(int error);
};

// What the tool works on.
struct Input {
  std::int32_t n = 0;               // the number of values, 0 or more once accepted
  std::vector<std::int32_t> A{0};  // A[i] is the i-th value, for i from 1 to n; A[0] is unused
  // The sums as they are, signed 64-bit integers, rather than wrapped modulo 2^32 (--exact): no
  // 32-bit value times 2^31 values passes 63 bits.
  bool exact = false;
};

// The least and the greatest true sum of the values: those below 0 added up, and those above.
// No 32-bit value times 2^31 values passes 63 bits.
struct TrueBounds {
  std::int64_t least = 0;
  std::int64_t greatest = 0;
};
inline TrueBounds true_bounds(const Input& input) {
  TrueBounds bounds;
  for (std::int32_t i = 1; i <= input.n; ++i) {
    const std::int32_t v = input.A[static_cast<std::size_t>(i)];
    (v < 0 ? bounds.least : bounds.greatest) += v;
  }
  return bounds;
}

// What read_input found. At most one of `error` and `warning` is set.
struct ReadResult {
  Input input;
  // Set when the count is out of range (no value was then read) or a read failed: the input
  // cannot be used.
  std::string error;
  // Set when a read failed: `input` then holds what the failed reads leave, zeros for the values
  // that could not be read, and says what was done about it.
  std::string warning;
};

// Reads the count and then that many values, each with the standard formatted extraction of a
// 32-bit signed integer: a letter reads as 0, an out-of-range number as the nearest bound, and the
// first failed read ends the reading, so that the values after it stay 0. Uses nothing past the
// last value it needs, not even the whitespace after it, so an interactive user gets the report as
// soon as the last value is typed, and gives back what it read ahead (the stream buffer's sync).
// A read error, thrown by the stream buffer as ReadError, is reported as an error.
// The count is at most kMaxCount with the sum line (`sum_line`); without it, any count from 0 on.
// The values are taken as they come, so a count far beyond the values given costs only the
// zeros it stands for.
ReadResult read_input(std::istream& in, bool sum_line = true);

}  // namespace subset_sums
