// Decimal formatting of numbers that come in ascending order: a thousand of them share all but
// their last three digits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "format.hpp"

namespace subset_sums {
namespace detail {

// Stores the four bytes of `word` at `p`, its lowest byte first whatever the machine's byte order.
inline void store_low_first_4(char* p, std::uint32_t word) {
  if constexpr (std::endian::native == std::endian::big)
    word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
  std::memcpy(p, &word, 4);
}

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

// The last three digits of each number below a thousand as characters, the first in the lowest
// byte, and a fourth byte of zero for the character that follows.
struct ThreeDigits {
  std::uint32_t text[1000];
  constexpr ThreeDigits() : text() {
    for (std::uint32_t i = 0; i < 1000; ++i)
      text[i] = ('0' + i / 100) | (('0' + i / 10 % 10) << 8) | (('0' + i % 10) << 16);
  }
};
inline constexpr ThreeDigits kThreeDigits{};

}  // namespace detail

// Writes numbers in decimal, each with a leading '-' when negative, the same bytes as write_int,
// as the text of their block and their last three digits from a table. A block is the thousand
// numbers of four digits or more that share everything but those three: the sign and the
// digits above them, the head. A number in the block of the one before costs a subtraction and
// a load; any other moves the block on (a division, done once a thousand numbers when they come
// one by one). Any order is written right; ascending numbers close together are written fast.
class ThousandsWriter {
 public:
  // Which numbers the block holds, small enough to be copied where a loop keeps it in registers.
  struct Block {
    std::uint32_t sign = 0;      // all ones below zero
    std::uint32_t first = 1000;  // the place of the block's first number is 0
    std::uint32_t size = 1000;   // 1000, or fewer at either end of the 32-bit range
    // Where `value` is in the block: below `size` when it is written as the head and then
    // kThreeDigits.text[place], and `size` or more when it is in another block or none.
    std::uint32_t place(std::int32_t value) const {
      return (static_cast<std::uint32_t>(value) ^ sign) - first;
    }
  };

  // Moves the block on to that of `value`; returns false, leaving it, for a number of fewer than
  // four digits, which has none.
  bool move_to(std::int32_t value) {
    const bool negative = value < 0;
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (magnitude < 1000) return false;
    const std::uint32_t thousands = magnitude / 1000;  // below 10^7
    const std::uint64_t digits = detail::eight_digits(thousands);
    const int zeros = std::countr_zero(digits) / 8;  // at least one
    head_ = (digits | detail::kAsciiZeros) >> (8 * zeros);
    head_size_ = 8 - zeros;
    if (negative) {
      head_ = (head_ << 8) | '-';
      ++head_size_;
    }
    // Below zero the place counts down from the magnitude's thousand: the bits of a value taken
    // the other way are its magnitude less one.
    block_.sign = negative ? ~0u : 0u;
    block_.first = negative ? thousands * 1000 - 1 : thousands * 1000;
    // The last block on either side stops at the end of the 32-bit range, where the places
    // after it would be those of numbers of the other sign.
    block_.size = std::min<std::uint32_t>(1000, 0x7FFFFFFFu - block_.first + 1);
    return true;
  }

  // Writes `value` at `p` and returns the end. Needs kIntRoom bytes of room.
  char* write(char* p, std::int32_t value) {
    std::uint32_t at = block_.place(value);
    if (at >= block_.size) [[unlikely]] {
      if (!move_to(value)) return write_int(p, value);
      at = block_.place(value);
    }
    detail::store_low_first(p, head_);
    detail::store_low_first_4(p + head_size_, detail::kThreeDigits.text[at]);
    return p + head_size_ + 3;
  }

  // The block's head as characters, the first in the lowest byte, and how many.
  std::uint64_t head() const { return head_; }
  int head_size() const { return head_size_; }
  const Block& block() const { return block_; }

 private:
  // The block of 1000 to 1999 to begin with: any block writes its own numbers right.
  std::uint64_t head_ = '1';
  int head_size_ = 1;
  Block block_;
};

}  // namespace subset_sums
