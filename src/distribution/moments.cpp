// The mean and the deviation from exact sums, each rounded once.
#include "moments.hpp"

#include <array>

namespace subset_sums {
namespace {

// An unsigned integer of 256 bits, four words from the lowest: room for 2^63 times a sum of
// squares below 2^127, and for the square of a sum below 2^95.
using U256 = std::array<std::uint64_t, 4>;

// Adds `value` times 2^(64 * word) to `to`.
void add_at(U256& to, const U128& value, std::size_t word) {
  const std::uint64_t parts[2] = {value.low(), value.high()};
  std::uint64_t carry = 0;
  for (std::size_t i = word; i < to.size(); ++i) {
    const std::uint64_t part = i - word < 2 ? parts[i - word] : 0;
    const std::uint64_t sum = to[i] + part;
    const std::uint64_t next = (sum < part ? 1 : 0);
    to[i] = sum + carry;
    carry = next + (to[i] < carry ? 1 : 0);
  }
}

// a - b, for a >= b.
U256 minus(const U256& a, const U256& b) {
  U256 out{};
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t d = a[i] - b[i];
    out[i] = d - borrow;
    borrow = (a[i] < b[i] ? 1 : 0) + (d < borrow ? 1 : 0);
  }
  return out;
}

// `value` times 2^shift, shift below 64.
U256 shifted(const U128& value, int shift) {
  U256 out{value.low(), value.high(), 0, 0};
  if (shift == 0) return out;
  out[2] = value.high() >> (64 - shift);
  out[1] = (value.high() << shift) | (value.low() >> (64 - shift));
  out[0] = value.low() << shift;
  return out;
}

U256 square(const U128& value) {
  U256 out{};
  add_at(out, U128::product(value.low(), value.low()), 0);
  const U128 cross = U128::product(value.low(), value.high());
  add_at(out, cross, 1);
  add_at(out, cross, 1);
  add_at(out, U128::product(value.high(), value.high()), 2);
  return out;
}

double to_double(const U256& value) {
  double d = 0;
  for (std::size_t i = value.size(); i-- > 0;)
    d = std::ldexp(d, 64) + static_cast<double>(value[i]);
  return d;
}

}  // namespace

double Moments::mean(int n) const {
  // The keys' offset, 2^31 a subset: 2^(31 + n).
  const int bit = 31 + n;
  const U128 offset =
      bit >= 64 ? U128(std::uint64_t{1} << (bit - 64), 0) : U128(std::uint64_t{1} << bit);
  const bool negative =
      keys.high() < offset.high() || (keys.high() == offset.high() && keys.low() < offset.low());
  const U128& big = negative ? offset : keys;
  const U128& small = negative ? keys : offset;
  const U128 difference(big.high() - small.high() - (big.low() < small.low() ? 1 : 0),
                        big.low() - small.low());
  const double magnitude = std::ldexp(difference.to_double(), -n);
  return negative ? -magnitude : magnitude;
}

double Moments::deviation(int n) const {
  // 2^n * squares, in words: a shift of n < 64 bits.
  const U256 scaled = shifted(squares, n);
  const U256 spread = minus(scaled, square(keys));
  return std::ldexp(std::sqrt(to_double(spread)), -n);
}

}  // namespace subset_sums
