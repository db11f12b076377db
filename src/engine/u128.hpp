// An unsigned integer of 128 bits: the exact sums of the summary's moments, and the products
// a division by a reciprocal needs.
#pragma once

#include <cstdint>

namespace subset_sums {

// An unsigned integer of 128 bits, added to and multiplied into exactly: in the compiler's own
// type where it has one, in two words otherwise (32-bit targets).
class U128 {
 public:
  constexpr U128() = default;
  constexpr U128(std::uint64_t low) : low_(low) {}  // NOLINT: a widening, as for built-in types
  constexpr U128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  // a * b, exactly.
  static U128 product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1, high = a1 * b1;
    const std::uint64_t mid = (low >> 32) + (mid1 & 0xFFFFFFFFu) + (mid2 & 0xFFFFFFFFu);
    return {high + (mid1 >> 32) + (mid2 >> 32) + (mid >> 32), (mid << 32) | (low & 0xFFFFFFFFu)};
#endif
  }
  // a * b, for a product below 2^128.
  static U128 product(const U128& a, std::uint64_t b) {
    U128 p = product(a.low_, b);
    p.high_ += a.high_ * b;
    return p;
  }
  U128& operator+=(const U128& other) {
    low_ += other.low_;
    high_ += other.high_ + (low_ < other.low_ ? 1 : 0);
    return *this;
  }
  std::uint64_t high() const { return high_; }
  std::uint64_t low() const { return low_; }
  bool operator==(const U128&) const = default;

 private:
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

}  // namespace subset_sums
