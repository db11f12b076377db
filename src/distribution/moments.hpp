// Exact sums of counts times keys and their squares, and the mean and deviation they give.
#pragma once

#include <cstdint>

#include "u128.hpp"

namespace subset_sums {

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
