// The mean and the deviation from the exact sums of any size, each correctly rounded to a double.
#include "big_moments.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "moments.hpp"

namespace subset_sums {
namespace {

using Words = std::vector<std::uint64_t>;

// The 64 bits of `value` from bit `place` up, the bits below 0 and past the top being 0:
// floor(value / 2^place) mod 2^64, or value * 2^-place for a negative place.
std::uint64_t window(const Words& value, std::int64_t place) {
  const auto size = static_cast<std::int64_t>(value.size());
  if (place <= -64 || place >= 64 * size) return 0;
  if (place < 0) return value[0] << -place;
  const auto i = static_cast<std::size_t>(place / 64);
  const int rest = static_cast<int>(place % 64);
  std::uint64_t bits = value[i] >> rest;
  if (rest != 0 && i + 1 < value.size()) bits |= value[i + 1] << (64 - rest);
  return bits;
}

// Whether any bit below `place` is set.
bool any_below(const Words& value, std::uint64_t place) {
  const std::size_t whole =
      static_cast<std::size_t>(std::min<std::uint64_t>(place / 64, value.size()));
  for (std::size_t i = 0; i < whole; ++i)
    if (value[i] != 0) return true;
  const int rest = static_cast<int>(place % 64);
  return whole < value.size() && rest != 0 &&
         (value[whole] & ((std::uint64_t{1} << rest) - 1)) != 0;
}

// (value + f) * 2^scale, 0 <= f < 1 and f > 0 exactly where `inexact`, to the nearest double,
// ties to even. The rounding is done once, at the last bit the double has where the result
// lies: 53 bits down from its top for a normal double, the bit of 2^-1074 for a subnormal one.
// An inexact value has 54 bits or more, so that f lies wholly below the bit that rounds.
double rounded(const Natural& value, bool inexact, std::int64_t scale) {
  const auto length = static_cast<std::int64_t>(value.bit_length());
  if (length == 0) return 0;
  const std::int64_t last = std::max<std::int64_t>(length - 53 + scale, -1074);
  const std::int64_t dropped = last - scale;
  if (dropped <= 0) {
    return std::ldexp(static_cast<double>(window(value.words(), 0)), static_cast<int>(scale));
  }
  std::uint64_t mantissa = window(value.words(), dropped);  // 53 bits at most
  const auto half_place = static_cast<std::uint64_t>(dropped - 1);
  const bool half = value.bit(half_place);
  const bool beyond = inexact || any_below(value.words(), half_place);
  if (half && (beyond || (mantissa & 1) != 0)) ++mantissa;  // 2^53 at most: still a double
  return std::ldexp(static_cast<double>(mantissa), static_cast<int>(last));
}

// floor(sqrt(high * 2^64 + low)) for a value of 127 or 128 bits, a root of 64 bits, bit by bit
// from the top; and whether it is the whole root.
struct Root {
  std::uint64_t floor;
  bool exact;
};
Root square_root(std::uint64_t high, std::uint64_t low) {
  const U128 value(high, low);
  auto at_most = [&](const U128& square) {
    return square.high() < value.high() ||
           (square.high() == value.high() && square.low() <= value.low());
  };
  std::uint64_t root = 0;
  for (int place = 63; place >= 0; --place) {
    const std::uint64_t trial = root | (std::uint64_t{1} << place);
    if (at_most(U128::product(trial, trial))) root = trial;
  }
  return {root, U128::product(root, root) == value};
}

}  // namespace

Natural::Natural(std::uint64_t value) {
  if (value != 0) words_.push_back(value);
}

Natural::Natural(const std::uint64_t* limbs, std::size_t words) : words_(limbs, limbs + words) {
  trim();
}

void Natural::trim() {
  while (!words_.empty() && words_.back() == 0) words_.pop_back();
}

void Natural::add_product(const std::uint64_t* limbs, std::size_t words, std::uint64_t multiplier) {
  while (words > 0 && limbs[words - 1] == 0) --words;
  if (words == 0 || multiplier == 0) return;
  if (words_.size() < words + 1) words_.resize(words + 1);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < words; ++i) {
    // At most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1: no carry out of the product.
    U128 p = U128::product(limbs[i], multiplier);
    p += U128(words_[i]);
    p += U128(carry);
    words_[i] = p.low();
    carry = p.high();
  }
  for (std::size_t i = words; carry != 0; ++i) {
    if (i == words_.size()) {
      words_.push_back(carry);
      break;
    }
    words_[i] += carry;
    carry = words_[i] < carry ? 1 : 0;
  }
  trim();
}

Natural& Natural::operator+=(const Natural& other) {
  if (words_.size() < other.words_.size()) words_.resize(other.words_.size());
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < words_.size() && (carry != 0 || i < other.words_.size()); ++i) {
    const std::uint64_t sum = words_[i] + (i < other.words_.size() ? other.words_[i] : 0);
    const std::uint64_t out = sum + carry;
    carry = std::uint64_t{sum < words_[i]} + std::uint64_t{out < carry};
    words_[i] = out;
  }
  if (carry != 0) words_.push_back(carry);
  return *this;
}

Natural& Natural::operator-=(const Natural& other) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < words_.size() && (borrow != 0 || i < other.words_.size()); ++i) {
    const std::uint64_t b = i < other.words_.size() ? other.words_[i] : 0;
    const std::uint64_t d = words_[i] - b;
    const std::uint64_t out = d - borrow;
    borrow = std::uint64_t{words_[i] < b} + std::uint64_t{d < borrow};
    words_[i] = out;
  }
  trim();
  return *this;
}

Natural Natural::shifted_left(std::uint64_t bits) const {
  Natural out;
  if (words_.empty()) return out;
  const auto skip = static_cast<std::size_t>(bits / 64);
  const int rest = static_cast<int>(bits % 64);
  out.words_.assign(skip + words_.size() + 1, 0);
  for (std::size_t i = 0; i < words_.size(); ++i) {
    out.words_[skip + i] |= words_[i] << rest;
    if (rest != 0) out.words_[skip + i + 1] = words_[i] >> (64 - rest);
  }
  out.trim();
  return out;
}

Natural operator*(const Natural& a, const Natural& b) {
  Natural out;
  if (a.words_.empty() || b.words_.empty()) return out;
  out.words_.assign(a.words_.size() + b.words_.size(), 0);
  for (std::size_t i = 0; i < a.words_.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.words_.size(); ++j) {
      U128 p = U128::product(a.words_[i], b.words_[j]);
      p += U128(out.words_[i + j]);
      p += U128(carry);
      out.words_[i + j] = p.low();
      carry = p.high();
    }
    out.words_[i + b.words_.size()] = carry;
  }
  out.trim();
  return out;
}

std::strong_ordering operator<=>(const Natural& a, const Natural& b) {
  if (a.words_.size() != b.words_.size()) return a.words_.size() <=> b.words_.size();
  for (std::size_t i = a.words_.size(); i-- > 0;)
    if (a.words_[i] != b.words_[i]) return a.words_[i] <=> b.words_[i];
  return std::strong_ordering::equal;
}

std::uint64_t Natural::bit_length() const {
  if (words_.empty()) return 0;
  return 64 * (words_.size() - 1) + static_cast<std::uint64_t>(std::bit_width(words_.back()));
}

bool Natural::bit(std::uint64_t place) const {
  const std::uint64_t i = place / 64;
  return i < words_.size() && ((words_[static_cast<std::size_t>(i)] >> (place % 64)) & 1) != 0;
}

double BigMoments::mean(std::int64_t n) const {
  // The keys' offset, 2^31 a subset: 2^(31 + n). The difference is exact, and rounded once with
  // the scaling by 2^-n.
  const Natural offset = Natural(1).shifted_left(static_cast<std::uint64_t>(31 + n));
  const bool negative = keys < offset;
  Natural difference = negative ? offset : keys;
  difference -= negative ? keys : offset;
  const double magnitude = rounded(difference, false, -n);
  return negative ? -magnitude : magnitude;
}

double BigMoments::deviation(std::int64_t n) const {
  // R = 2^n * squares - keys^2, exact, and 4^n times the variance.
  Natural spread = squares.shifted_left(static_cast<std::uint64_t>(n));
  const Natural square = keys * keys;
  if (spread < square) return std::numeric_limits<double>::quiet_NaN();
  spread -= square;
  const auto length = static_cast<std::int64_t>(spread.bit_length());
  if (length == 0) return 0;
  // r = R / 4^k, k picked so that r has 127 or 128 bits (k < 0 scales a short R up): its root s
  // has 64, the 53 kept, the one that rounds and ten below. Where k > 0 the bits of R below 4^k
  // are cut off, but floor(sqrt(R / 4^k)) is still s, and the root is past s exactly where the
  // remainder of r or a bit cut off is not 0. The root is rounded once, with the scaling by
  // 2^(k - n).
  const std::int64_t k = length >= 127 ? (length - 127) / 2 : -((128 - length) / 2);
  const std::uint64_t low = window(spread.words(), 2 * k),
                      high = window(spread.words(), 2 * k + 64);
  const bool cut = k > 0 && any_below(spread.words(), static_cast<std::uint64_t>(2 * k));
  const Root root = square_root(high, low);
  return rounded(Natural(root.floor), cut || !root.exact, k - n);
}

}  // namespace subset_sums
