// Decimal text of unsigned integers of any number of 64-bit words: the counts of the histogram,
// which may pass 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace subset_sums {

// A bound on the digits of a number of `words` 64-bit words, at least 1: the room write_decimal
// needs. 1234 / 4096 is a little above log10(2): the bound is never short, and over by about a
// digit for every 65 words.
constexpr std::size_t most_decimal_digits(std::size_t words) { return words * 1234 / 64 + 1; }

// Writes the number in `words` words from the lowest at `out` in decimal, with no sign and no
// leading zeros ("0" for zero, which may also be no words at all or words that are all zero), and
// returns the end. Needs most_decimal_digits(words) bytes of room; touches nothing past the end
// of that room. Keeps no state between calls, so any number of threads may call it at once.
char* write_decimal(char* out, const std::uint64_t* limbs, std::size_t words);

}  // namespace subset_sums
