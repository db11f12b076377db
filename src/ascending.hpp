// Decimal formatting of numbers that come in ascending order: each as the one before plus a step.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "format.hpp"
#include "tuning.hpp"

namespace subset_sums {
namespace detail {

// Reverses the order of the eight bytes of `word` (an arithmetic reversal, not a view of memory).
inline std::uint64_t reverse_bytes(std::uint64_t word) {
#if defined(__GNUC__)
  return __builtin_bswap64(word);
#else
  word = ((word & 0x00000000FFFFFFFFULL) << 32) | (word >> 32);
  word = ((word & 0x0000FFFF0000FFFFULL) << 16) | ((word >> 16) & 0x0000FFFF0000FFFFULL);
  return ((word & 0x00FF00FF00FF00FFULL) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFULL);
#endif
}

// Stores the eight bytes of `word` at `p`, its highest byte first whatever the machine's byte
// order.
inline void store_high_first(char* p, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) word = reverse_bytes(word);
  std::memcpy(p, &word, 8);
}

// The digit values of each step, least significant in the lowest byte.
struct StepDigits {
  std::uint64_t word[kAscendingSteps];
  constexpr StepDigits() : word() {
    for (std::uint32_t step = 0; step < kAscendingSteps; ++step)
      for (std::uint32_t rest = step, place = 0; rest != 0; rest /= 10, place += 8)
        word[step] |= static_cast<std::uint64_t>(rest % 10) << place;
  }
};
inline constexpr StepDigits kStepDigits{};

// Stores the four bytes of `word` at `p`, its lowest byte first whatever the machine's byte order.
inline void store_low_first_4(char* p, std::uint32_t word) {
  if constexpr (std::endian::native == std::endian::big)
    word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
  std::memcpy(p, &word, 4);
}

inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
// Added to every digit before a decimal addition, so that a digit sum of 10 or more carries into
// the next byte as the machine's addition carries.
inline constexpr std::uint64_t kCarryBias = 0xF6 * kEachByte;

}  // namespace detail

// Writes numbers in decimal, each with a leading '-' when negative, the same bytes as write_int.
// Keeps the last eight digits of the number before as digit values in a word; a number a small
// step above it (of the same sign) is written by adding the step to those digits, all eight in
// one addition, the carries (or, below zero, the borrows) going from byte to byte as the
// machine's own. Anything else (the first number, a large step, a sign change, a carry out of
// the eighth digit) is converted from scratch. Any order of numbers is written right; ascending
// ones with small steps are written fast.
class AscendingWriter {
 public:
  // Writes `value` at `p` and returns the end. Needs kIntRoom bytes of room.
  char* write(char* p, std::int32_t value) {
    if (!step(value)) [[unlikely]]
      at_ = start(value);
    return put(p, at_);
  }

  // Takes `value` as the number written next, without writing it, when it is a small step above
  // the last of the same sign and the digits above the last eight stay as they are; returns
  // whether it did. A number taken so after a wide one is wide too, with the same head.
  bool step(std::int32_t value) {
    const std::uint32_t step =
        static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(at_.last);
    if (step >= kAscendingSteps || (value < 0) != at_.negative) [[unlikely]]
      return false;
    std::uint64_t low = at_.low;
    if (!(at_.negative ? advance<true>(low, step) : advance<false>(low, step))) [[unlikely]]
      return false;
    at_.low = low;
    at_.last = value;
    return true;
  }

  // Writes numbers as long as they are wide and near enough: value(i) for i from `i` on, below
  // `n`, ascending, after a wide number written last. For each, calls put(i, text) with its
  // last eight digits as characters (the first in the highest byte), its head the last
  // number's; put() writes the number, or returns false to stop before it. Returns the first i
  // not written, which needs write().
  template <class Value, class Put>
  std::size_t write_wide(std::size_t i, std::size_t n, Value value, Put put) {
    if (!wide()) return i;
    return at_.negative ? write_near<true>(i, n, value, put) : write_near<false>(i, n, value, put);
  }

  // Whether the number written or taken last has nine digits or more: it is then written as its
  // head (the sign and the digits above the last eight, head_size() characters, the first in
  // the lowest byte of head()) and all of its last eight digits, low_text().
  bool wide() const { return at_.floor != 1; }
  std::uint32_t head() const { return at_.head; }
  int head_size() const { return at_.head_size; }
  // The last eight digits as characters, the first in the highest byte.
  std::uint64_t low_text() const { return at_.low | detail::kAsciiZeros; }

 private:
  // The number written last, as its digits.
  struct At {
    std::int32_t last = 0;  // the number (0 before the first)
    bool negative = false;  // whether it is below zero
    std::uint64_t low = 0;  // the digit values of its last eight digits, the last lowest
    // A bit in the byte of the highest of low's digits that is always written: the last digit's
    // when |last| < 10^8 (so that 0 is written as one digit), the eighth's above.
    std::uint64_t floor = 1;
    std::uint32_t head = 0;  // what comes before the last eight digits, the first character
                             // lowest: the sign, the digits above
    int head_size = 0;
  };

  // write_wide() after a number below zero when `Negative`. Each number's digits are worked out
  // from an earlier number's (the base, moved on only when a number is too far from it), not
  // from the one just before: no number waits for another's digits, as step() after step()
  // would. Ascending, a wide number cannot change sign in a small step: the sign is not checked.
  template <bool Negative, class Value, class Put>
  std::size_t write_near(std::size_t i, std::size_t n, Value value, Put put) {
    std::int32_t base = at_.last;
    std::uint64_t base_low = at_.low;
    std::int32_t last = base;
    std::uint64_t last_low = base_low;
    for (; i < n; ++i) {
      const std::int32_t v = value(i);
      std::uint32_t step = static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(base);
      if (step >= kAscendingSteps) [[unlikely]] {
        base = last;
        base_low = last_low;
        step = static_cast<std::uint32_t>(v) - static_cast<std::uint32_t>(base);
        if (step >= kAscendingSteps) break;
      }
      std::uint64_t low = base_low;
      if (!advance<Negative>(low, step)) [[unlikely]]
        break;
      if (!put(i, low | detail::kAsciiZeros)) break;
      last = v;
      last_low = low;
    }
    at_.last = last;
    at_.low = last_low;
    return i;
  }

  // Moves `low`, the digit values of the last eight digits of a number, on to those of the
  // number `step` further from zero (nearer zero when `Negative`), all eight in one addition;
  // returns false when a carry (or borrow) leaves the eighth digit.
  template <bool Negative>
  static bool advance(std::uint64_t& low, std::uint32_t step) {
    const std::uint64_t digits = detail::kStepDigits.word[step];
    std::uint64_t sum;
    if constexpr (Negative) {  // the magnitude falls by the step
      if (low < digits) return false;
      sum = low - digits;
    } else {
      sum = low + (digits + detail::kCarryBias);
      if (sum < low) return false;
    }
    // A byte with its top bit set did not carry (or did borrow): take the bias back out.
    low = sum - ((sum >> 7) & detail::kEachByte) * 0xF6;
    return true;
  }

  static char* put(char* p, const At& at) {
    detail::store_low_first_4(p, at.head);
    p += at.head_size;
    const int zeros = std::countl_zero(at.low | at.floor) / 8;
    detail::store_high_first(p, (at.low | detail::kAsciiZeros) << (8 * zeros));
    return p + 8 - zeros;
  }

  // Out of the way of the loop that calls write, which then keeps the state in registers.
#if defined(__GNUC__)
  [[gnu::noinline]]
#endif
  static At
  start(std::int32_t value) {
    At at;
    at.last = value;
    at.negative = value < 0;
    std::uint32_t magnitude =
        at.negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    if (at.negative) at.head = '-', at.head_size = 1;
    if (magnitude >= 100000000) {
      const std::uint32_t top = magnitude / 100000000;  // 1 to 42
      if (top >= 10) {
        at.head |= static_cast<std::uint32_t>('0' + top / 10) << (8 * at.head_size++);
      }
      at.head |= static_cast<std::uint32_t>('0' + top % 10) << (8 * at.head_size++);
      magnitude %= 100000000;
      at.floor = std::uint64_t{1} << 56;
    }
    at.low = detail::reverse_bytes(detail::eight_digits(magnitude));
    return at;
  }

  At at_;
};

}  // namespace subset_sums
