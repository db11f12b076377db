// The mean and the deviation from the exact sums, each correctly rounded to a double.
#include "moments.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>

namespace subset_sums {
namespace {

// An unsigned integer of 256 bits, four words from the lowest: room for 2^63 times a sum of
// squares below 2^127, for the square of a sum below 2^95, and for a small difference of the two
// scaled up to 110 bits. Only arithmetic on the words, never their bytes, so it means the same on
// every target; 64-bit words alone, so it needs no wider type.
constexpr std::size_t words = 4;
using U256 = std::array<std::uint64_t, words>;

constexpr U256 one{1, 0, 0, 0};

U256 widened(const U128& value) { return {value.low(), value.high(), 0, 0}; }

bool is_zero(const U256& value) {
  for (const std::uint64_t word : value)
    if (word != 0) return false;
  return true;
}

bool less(const U256& a, const U256& b) {
  for (std::size_t i = words; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// a + b, for a sum below 2^256.
U256 plus(const U256& a, const U256& b) {
  U256 out{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint64_t sum = a[i] + b[i];
    out[i] = sum + carry;
    carry = (sum < a[i] ? 1 : 0) + (out[i] < carry ? 1 : 0);
  }
  return out;
}

// a - b, for a >= b.
U256 minus(const U256& a, const U256& b) {
  U256 out{};
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint64_t d = a[i] - b[i];
    out[i] = d - borrow;
    borrow = (a[i] < b[i] ? 1 : 0) + (d < borrow ? 1 : 0);
  }
  return out;
}

// value * 2^bits, for a product below 2^256.
U256 shifted_left(const U256& value, int bits) {
  const std::size_t skip = static_cast<std::size_t>(bits / 64);
  const int rest = bits % 64;
  U256 out{};
  for (std::size_t i = words; i-- > skip;) {
    out[i] = value[i - skip] << rest;
    if (rest != 0 && i > skip) out[i] |= value[i - skip - 1] >> (64 - rest);
  }
  return out;
}

// floor(value / 2^bits), bits below 256.
U256 shifted_right(const U256& value, int bits) {
  const std::size_t skip = static_cast<std::size_t>(bits / 64);
  const int rest = bits % 64;
  U256 out{};
  for (std::size_t i = 0; i + skip < words; ++i) {
    out[i] = value[i + skip] >> rest;
    if (rest != 0 && i + skip + 1 < words) out[i] |= value[i + skip + 1] << (64 - rest);
  }
  return out;
}

// The number of bits up to the highest one set: 0 for 0.
int bit_length(const U256& value) {
  for (std::size_t i = words; i-- > 0;) {
    if (value[i] != 0) return 64 * static_cast<int>(i) + static_cast<int>(std::bit_width(value[i]));
  }
  return 0;
}

// Whether bit `place` is set.
bool bit(const U256& value, int place) {
  return ((value[static_cast<std::size_t>(place / 64)] >> (place % 64)) & 1) != 0;
}

// Whether any bit below `place` is set.
bool any_below(const U256& value, int place) {
  return !is_zero(minus(value, shifted_left(shifted_right(value, place), place)));
}

U256 square(const U128& value) {
  const U128 low = U128::product(value.low(), value.low());
  const U128 cross = U128::product(value.low(), value.high());
  const U128 high = U128::product(value.high(), value.high());
  const U256 twice_cross = shifted_left(widened(cross), 65);
  return plus(plus(widened(low), twice_cross), shifted_left(widened(high), 128));
}

// floor(sqrt(value)), and whether that is the whole root (value a square).
struct Root {
  U256 floor;
  bool exact;
};

// Digit by digit, a bit of the root for each two of the value from the top: the rest is what is
// left of the value under the root found so far, which the next bit is tried against.
Root square_root(const U256& value) {
  U256 root{};
  U256 rest = value;
  const int length = bit_length(value);
  if (length == 0) return {root, true};
  for (U256 place = shifted_left(one, (length - 1) & ~1); !is_zero(place);
       place = shifted_right(place, 2)) {
    const U256 trial = plus(root, place);
    root = shifted_right(root, 1);
    if (!less(rest, trial)) {
      rest = minus(rest, trial);
      root = plus(root, place);
    }
  }
  return {root, is_zero(rest)};
}

// value + f, 0 <= f < 1 and f > 0 exactly where `inexact`, to the nearest double, ties to even.
// An inexact value has 54 bits or more, so that f lies wholly below the bit that rounds.
double rounded(const U256& value, bool inexact) {
  const int length = bit_length(value);
  if (length <= 53) return static_cast<double>(value[0]);
  const int dropped = length - 53;
  std::uint64_t mantissa = shifted_right(value, dropped)[0];
  const bool half = bit(value, dropped - 1);
  const bool beyond = inexact || any_below(value, dropped - 1);
  if (half && (beyond || (mantissa & 1) != 0)) ++mantissa;  // 2^53 at most: still a double
  return std::ldexp(static_cast<double>(mantissa), dropped);
}

}  // namespace

double Moments::mean(int n) const {
  // The keys' offset, 2^31 a subset: 2^(31 + n). The difference is rounded once, and the scaling
  // by 2^-n is exact: the mean is 0 or at least 2^-n in size.
  const U256 offset = shifted_left(one, 31 + n);
  const U256 sum = widened(keys);
  const bool negative = less(sum, offset);
  const double magnitude = rounded(negative ? minus(offset, sum) : minus(sum, offset), false);
  return std::ldexp(negative ? -magnitude : magnitude, -n);
}

double Moments::deviation(int n) const {
  // R = 2^n * squares - keys^2, exact, and 4^n times the variance.
  const U256 spread = minus(shifted_left(widened(squares), n), square(keys));
  const int length = bit_length(spread);
  if (length == 0) return 0;
  // R * 4^k has 109 bits or more, so its root s has 55 or more: the 53 kept, the one that rounds
  // and one below, with the remainder saying whether anything lies under that. The root is then
  // rounded once; the scaling by 2^-(k + n) is exact, the deviation being 2^-n or more.
  const int k = length >= 109 ? 0 : (110 - length) / 2;
  const Root root = square_root(shifted_left(spread, 2 * k));
  return std::ldexp(rounded(root.floor, !root.exact), -(k + n));
}

}  // namespace subset_sums
