// Exact sums of counts times keys and their squares, and the mean and deviation they give.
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
  // The nearest double, ties to even.
  double to_double() const;
  bool operator==(const U128&) const = default;

 private:
  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

// The sums over the histogram of count * key and count * key^2, keys being the sums with their
// sign bit flipped (0 to 2^32 - 1), so that every term is unsigned and exact: with at most 2^63
// subsets the first is below 2^95 and the second below 2^127.
struct Moments {
  U128 keys;     // sum of count * key
  U128 squares;  // sum of count * key^2

  void add(std::uint64_t key, std::uint64_t count) {
    keys += U128::product(count, key);
    squares += U128::product(count, key * key);
  }
  // Adds a stretch of sums from key `lo` on: `total` the sum of their counts, `places` of count
  // * (key - lo) and `squares_of_places` of count * (key - lo)^2, whose totals times lo and lo^2
  // give the terms of the keys themselves.
  void add_from(std::uint64_t lo, std::uint64_t total, const U128& places,
                const U128& squares_of_places) {
    keys += U128::product(total, lo);
    keys += places;
    squares += U128::product(lo * lo, total);
    squares += U128::product(places, 2 * lo);
    squares += squares_of_places;
  }
  Moments& operator+=(const Moments& other) {
    keys += other.keys;
    squares += other.squares;
    return *this;
  }

  // The mean of the 2^n sums: (sum of count * key - 2^(31 + n)) / 2^n, correctly rounded from
  // the exact integers (to the nearest double, ties to even).
  double mean(int n) const;
  // Their standard deviation over the whole population: sqrt(2^n * squares - keys^2) / 2^n,
  // correctly rounded from the exact integers (to the nearest double, ties to even). The
  // difference under the root is taken exactly, so a key's offset cancels in it and sums near
  // the 32-bit bounds with a small spread lose nothing; its root is taken in integers.
  double deviation(int n) const;
};

}  // namespace subset_sums
