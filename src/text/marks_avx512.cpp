// The places of a word of marks at once in 512-bit registers. Built for AVX-512 (F, BW and
// VBMI2; only on x86-64): mark_places calls it only where the CPU has them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace subset_sums {

std::size_t mark_places_avx512(const std::uint64_t* words, std::size_t count, std::uint8_t* places);

// Each word's places are the bytes 64 * word to 64 * word + 63 its marks pick out, squeezed
// together in one instruction and stored whole: the room after the places takes the rest.
std::size_t mark_places_avx512(const std::uint64_t* words, std::size_t count,
                               std::uint8_t* places) {
  const __m512i first_word = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t n = 0;
  for (std::size_t word = 0; word < count; ++word) {
    const __m512i at = _mm512_add_epi8(first_word, _mm512_set1_epi8(static_cast<char>(64 * word)));
    _mm512_storeu_si512(places + n, _mm512_maskz_compress_epi8(words[word], at));
    n += static_cast<std::size_t>(__builtin_popcountll(words[word]));
  }
  return n;
}

}  // namespace subset_sums
