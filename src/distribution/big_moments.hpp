// Exact sums of counts times keys and their squares for counts of any size, and the mean and
// deviation they give: Moments for any number of values.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace subset_sums {

// An unsigned integer of any size in 64-bit words from the lowest, with no zero word at the top
// (zero has no words). Only what the moments need.
class Natural {
 public:
  Natural() = default;
  explicit Natural(std::uint64_t value);
  // The number in `words` words from the lowest; zero words at the top are dropped.
  Natural(const std::uint64_t* limbs, std::size_t words);

  // Adds limbs * multiplier in place: once the words have grown to hold the sum, no allocation.
  void add_product(const std::uint64_t* limbs, std::size_t words, std::uint64_t multiplier);
  Natural& operator+=(const Natural& other);
  // For *this >= other.
  Natural& operator-=(const Natural& other);
  // *this * 2^bits.
  Natural shifted_left(std::uint64_t bits) const;
  friend Natural operator*(const Natural& a, const Natural& b);

  friend std::strong_ordering operator<=>(const Natural& a, const Natural& b);
  friend bool operator==(const Natural& a, const Natural& b) = default;

  // The number of bits up to the highest one set: 0 for 0.
  std::uint64_t bit_length() const;
  // Whether bit `place` is set; false past the top.
  bool bit(std::uint64_t place) const;
  const std::vector<std::uint64_t>& words() const { return words_; }

 private:
  void trim();

  std::vector<std::uint64_t> words_;
};

// The sums over the histogram of count * key and count * key^2, keys being the sums with their
// sign bit flipped (0 to 2^32 - 1), the counts of any number of words: exact for any number of
// values, where Moments stops at 63.
struct BigMoments {
  Natural keys;     // sum of count * key
  Natural squares;  // sum of count * key^2

  // Adds the sum with this key, reached `count` times (`words` words from the lowest).
  void add(std::uint64_t key, const std::uint64_t* count, std::size_t words) {
    keys.add_product(count, words, key);
    squares.add_product(count, words, key * key);
  }
  BigMoments& operator+=(const BigMoments& other) {
    keys += other.keys;
    squares += other.squares;
    return *this;
  }

  // The mean of the 2^n sums: (keys - 2^(31 + n)) / 2^n, correctly rounded from the exact
  // integers (to the nearest double, ties to even), a subnormal one too.
  double mean(std::int64_t n) const;
  // Their standard deviation over the whole population: sqrt(2^n * squares - keys^2) / 2^n,
  // correctly rounded the same way. NaN where the difference is negative, which no histogram of
  // 2^n subsets gives.
  double deviation(std::int64_t n) const;
};

}  // namespace subset_sums
