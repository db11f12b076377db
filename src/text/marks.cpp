// The places of marks, a byte at a time from a table or a word at a time with AVX-512.
#include "marks.hpp"

#include "ascending.hpp"
#include "format.hpp"
#include "vector_path.hpp"

namespace subset_sums {

#if defined(SUBSET_SUMS_AVX512)
// Built for AVX-512 in a file of its own; called only where the CPU has it.
std::size_t mark_places_avx512(const std::uint64_t* words, std::size_t count, std::uint8_t* places);
#endif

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

// A byte of marks at a time from the table, where a loop per mark would mispredict its end at
// every word.
std::size_t mark_places_portable(const std::uint64_t* words, std::size_t count,
                                 std::uint8_t* places) {
  std::size_t n = 0;
  for (std::size_t word = 0; word < count; ++word) {
    const std::uint64_t m = words[word];
    for (unsigned byte = 0; byte < 8; ++byte) {
      const unsigned marks = static_cast<unsigned>(m >> (8 * byte)) & 0xFF;
      const std::uint64_t at = (64 * word + 8 * byte) * detail::kEachByte;
      detail::store_low_first(reinterpret_cast<char*>(places + n), kBytePlaces.places[marks] + at);
      n += kBytePlaces.count[marks];
    }
  }
  return n;
}

}  // namespace

std::size_t mark_places(const std::uint64_t* words, std::size_t count, std::uint8_t* places) {
#if defined(SUBSET_SUMS_AVX512)
  if (vector_path() == VectorPath::kAvx512) return mark_places_avx512(words, count, places);
#endif
  return mark_places_portable(words, count, places);
}

}  // namespace subset_sums
