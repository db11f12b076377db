// Decimal formatting of 32-bit integers for the hot output loops.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace subset_sums {

// Room a caller must leave after `p` for write_int: the writers store whole 8-byte words and may
// touch bytes past the end of the number they return.
inline constexpr int kIntRoom = 16;

namespace detail {

struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
inline constexpr DigitPairs kDigitPairs{};

// The four digits of each number below 10^4 as characters, zeros in front, the first in the
// lowest byte: 40 KB, most of it in the first level of cache when numbers are written one after
// another.
struct FourDigits {
  std::uint32_t text[10000];
  constexpr FourDigits() : text() {
    for (std::uint32_t i = 0; i < 10000; ++i)
      text[i] = ('0' + i / 1000) | (('0' + i / 100 % 10) << 8) | (('0' + i / 10 % 10) << 16) |
                (('0' + i % 10) << 24);
  }
};
inline constexpr FourDigits kFourDigits{};

// Converts value in the range [0, 10^8) to its eight digits as characters, the first in the
// lowest byte: a quotient and a remainder by 10^4 and two reads of the table, fewer steps than
// working the digits out.
inline std::uint64_t eight_digit_text(std::uint32_t value) {
  const std::uint32_t high = value / 10000;
  return kFourDigits.text[high] |
         static_cast<std::uint64_t>(kFourDigits.text[value - high * 10000]) << 32;
}

// Converts value in the range [0, 10^8) to its eight digit values, most significant in the lowest
// byte of the word (an arithmetic place, not a place in memory). Works on all eight at once: two
// 4-digit halves in 32-bit lanes, then 2-digit quarters in 16-bit lanes, then single digits in
// bytes, dividing by multiplication in every lane together.
inline std::uint64_t eight_digits(std::uint32_t value) {
  std::uint64_t x = (value / 10000) | (static_cast<std::uint64_t>(value % 10000) << 32);
  std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;  // x / 100 per lane
  std::uint64_t y = hundreds | ((x - hundreds * 100) << 16);             // 2-digit lanes
  std::uint64_t tens = ((y * 103) >> 10) & 0x000F000F000F000FULL;        // y / 10 per lane
  return tens | ((y - tens * 10) << 8);
}

inline constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ULL;

// Stores the eight bytes of `word` at `p`, its lowest byte first whatever the machine's byte
// order: the digits are built with the most significant in the lowest byte.
inline void store_low_first(char* p, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    word = ((word & 0x00000000FFFFFFFFULL) << 32) | (word >> 32);
    word = ((word & 0x0000FFFF0000FFFFULL) << 16) | ((word >> 16) & 0x0000FFFF0000FFFFULL);
    word = ((word & 0x00FF00FF00FF00FFULL) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFULL);
  }
  std::memcpy(p, &word, 8);
}

}  // namespace detail

// Writes `value` in decimal at `p` and returns the end. Needs kIntRoom bytes of room.
inline char* write_uint(char* p, std::uint32_t value) {
  if (value < 100000000) {
    std::uint64_t digits = detail::eight_digits(value);
    if (digits == 0) {
      *p = '0';
      return p + 1;
    }
    int leading_zeros = std::countr_zero(digits) / 8;
    detail::store_low_first(p, (digits | detail::kAsciiZeros) >> (8 * leading_zeros));
    return p + 8 - leading_zeros;
  }
  std::uint32_t top = value / 100000000;  // 1 to 42
  std::uint32_t one_digit = top < 10;
  // The pair table holds "07" for 7: skip its zero rather than branch on the width.
  std::memcpy(p, detail::kDigitPairs.text + 2 * top + one_digit, 2);
  p += 2 - one_digit;
  detail::store_low_first(p, detail::eight_digit_text(value - top * 100000000));
  return p + 8;
}

// Writes `value` in decimal, with a leading '-' when negative, and returns the end. Needs kIntRoom
// bytes of room.
inline char* write_int(char* p, std::int32_t value) {
  *p = '-';
  p += value < 0;
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  return write_uint(p, value < 0 ? 0u - magnitude : magnitude);
}

}  // namespace subset_sums
