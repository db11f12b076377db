// How the marks' places are read out without an instruction that squeezes bytes together: a
// mark at a time where words have few, the places of a byte's marks eight at a time from a table
// where they have many. Included by marks.cpp, built for every machine, and by marks_avx2.cpp,
// built for the count and trailing-zero instructions of the CPUs that have AVX2: its functions
// have internal linkage, so each file keeps the copy built for its own instructions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "ascending.hpp"
#include "format.hpp"
#include "marks.hpp"

namespace subset_sums {
namespace {

// The places of the bits set in each byte, the lowest first, a place a byte, and how many.
struct BytePlaces {
  std::uint64_t places[256];
  std::uint8_t count[256];
  constexpr BytePlaces() : places(), count() {
    for (unsigned byte = 0; byte < 256; ++byte)
      for (unsigned bit = 0; bit < 8; ++bit)
        if (byte >> bit & 1) places[byte] |= std::uint64_t{bit} << (8 * count[byte]++);
  }
};
inline constexpr BytePlaces kBytePlaces{};

// Groups of words whose first has up to this many marks are read a mark at a time; denser ones
// a byte at a time. The random sums' tallies hold two marks a word at n = 27 and eight at
// n = 29, the powers' and the zeros' 64 (bench/marks_speed: a mark at a time is the faster below
// about four, the table above).
inline constexpr int kFewMarks = 3;

// Writes the places of the marks of `m`, a word of few marks at 64 * word, at `out`: four places
// at a time, written whether or not the word has them, so that the loop's end is mispredicted
// only past four. The room after the places takes the ones it has not. The top bit, the last
// place, keeps a word that has run out from being a case of its own, for which the compiler would
// branch at every mark.
inline void few_places(std::uint64_t m, std::size_t word, std::uint8_t* out) {
  constexpr std::uint64_t kLast = std::uint64_t{1} << 63;
  const auto at = static_cast<std::uint8_t>(64 * word);
  do {
    for (int i = 0; i < 4; ++i) {
      out[i] = static_cast<std::uint8_t>(at + std::countr_zero(m | kLast));
      m &= m - 1;
    }
    out += 4;
  } while (m != 0);
}

// Writes the places of the marks of words[0, count) at `places` a byte at a time from the
// table, where a loop per mark would mispredict its end at every word; returns how many.
inline std::size_t many_places(const std::uint64_t* words, std::size_t count,
                               std::uint8_t* places) {
  std::size_t n = 0;
  for (std::size_t word = 0; word < count; ++word) {
    const std::uint64_t m = words[word];
    for (unsigned byte = 0; byte < 8; ++byte) {
      const unsigned bits = static_cast<unsigned>(m >> (8 * byte)) & 0xFF;
      const std::uint64_t first = (64 * word + 8 * byte) * detail::kEachByte;
      detail::store_low_first(reinterpret_cast<char*>(places + n),
                              kBytePlaces.places[bits] + first);
      n += kBytePlaces.count[bits];
    }
  }
  return n;
}

// The places of the marks of words[0, count), as mark_places() promises. `count_marks` counts
// the marks of a word: std::popcount where the CPU has an instruction for it. The way is chosen
// for the group from its first word, whose density the branch then predicts from one group to
// the next; counting them all first would cost the dense groups a tenth.
template <int (*count_marks)(std::uint64_t)>
inline std::size_t read_places(const std::uint64_t* words, std::size_t count,
                               std::uint8_t* places) {
  if (count_marks(words[0]) > kFewMarks) return many_places(words, count, places);
  std::size_t n = 0;
  for (std::size_t word = 0; word < count; ++word) {
    few_places(words[word], word, places + n);
    n += static_cast<std::size_t>(count_marks(words[word]));
  }
  return n;
}

}  // namespace
}  // namespace subset_sums
