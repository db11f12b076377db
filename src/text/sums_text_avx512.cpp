// The sum line's numbers sixteen at a time in 512-bit registers: the wrapped sums in 32-bit
// lanes, the true ones in 64-bit lanes. Built for AVX-512 (F, BW, CD, DQ, VL and VBMI2; only on
// x86-64): write_sums and write_sums64 call it only where the CPU has them.
#include "sums_vector.hpp"

namespace subset_sums {

char* write_sums_avx512(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
char* write_sums64_avx512(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count,
                          std::size_t& written);

namespace {

using L = Lanes<64>;

// How many bytes of each text to drop (the leading zeros, and the slot unless the sum is
// negative), for sixteen sums, from their magnitudes' bit lengths: 1233 / 4096 is a little over
// log10(2), so that (bits * 1233) >> 12 is the magnitude's floor(log10) or one more, one
// comparison with that power of ten telling which.
L::I32 drops_by_length(L::U32 magnitude, L::I32 sign) {
  const __m512i powers = _mm512_setr_epi32(1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                           100000000, 1000000000, 0, 0, 0, 0, 0, 0);
  const L::U32 bits = 32 - (L::U32)_mm512_lzcnt_epi32((__m512i)magnitude);
  const L::I32 guess = (L::I32)((bits * 1233) >> 12);  // 0 to 9
  const L::U32 power = (L::U32)_mm512_permutexvar_epi32((__m512i)guess, powers);
  const L::I32 log10 = guess + (L::I32)(magnitude < power);  // all ones below: floor(log10), or -1
  const L::I32 digits_below = (L::I32)_mm512_max_epi32((__m512i)log10, _mm512_setzero_si512());
  return 10 + sign - digits_below;
}

// The same for eight true sums below 10^12 in 64-bit lanes, the guess from 0 to 12.
L::I64 drops_by_length64(L::I64 magnitude, L::I64 sign) {
  const __m512i powers = _mm512_setr_epi64(1, 10, 100, 1000, 10000, 100000, 1000000, 10000000);
  const __m512i more_powers =
      _mm512_setr_epi64(100000000, 1000000000, 10000000000, 100000000000, 1000000000000, 0, 0, 0);
  const L::I64 bits = 64 - (L::I64)_mm512_lzcnt_epi64((__m512i)magnitude);
  const L::I64 guess = (bits * 1233) >> 12;  // 0 to 12
  const L::I64 power = (L::I64)_mm512_permutex2var_epi64(powers, (__m512i)guess, more_powers);
  const L::I64 log10 = guess + (L::I64)(magnitude < power);  // all ones below
  const L::I64 digits_below = (L::I64)_mm512_max_epi64((__m512i)log10, _mm512_setzero_si512());
  return 12 + sign - digits_below;
}

// The texts of four sums in turn, a 128-bit lane each, squeezed together past their drops and
// stored at p: `keep` has a bit for each byte written (16 to a text), `minus` one for the byte
// that becomes '-'. Returns the end.
char* store(char* p, __m512i texts, std::uint64_t keep, std::uint64_t minus) {
  texts = _mm512_mask_blend_epi8(minus, texts, _mm512_set1_epi8('-'));
  _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(keep, texts));
  return p + __builtin_popcountll(keep);
}

}  // namespace

char* write_sums_avx512(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  for (std::size_t i = 0; i < count; i += 16) {
    const auto [sign, magnitude] = signed_sums<64>(head, tail + i);
    // A sum's bytes to write and its '-', as 16-bit masks in 16-bit lanes: four sums to each
    // 64-bit lane, which is then the mask of the register holding their texts.
    typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
    const auto drop = (U16x16)_mm512_cvtepi32_epi16((__m512i)drops_by_length(magnitude, sign));
    const auto negative = (U16x16)_mm512_cvtepi32_epi16((__m512i)sign);
    const U16x16 keep = (U16x16)_mm256_sllv_epi16(
        _mm256_srlv_epi16((__m256i)(U16x16{} + 0xFFF), (__m256i)drop), (__m256i)drop);
    const U16x16 minus =
        (U16x16)_mm256_sllv_epi16((__m256i)(U16x16{} + 1), (__m256i)drop) & negative;
    alignas(32) std::uint64_t keeps[4], minuses[4];
    std::memcpy(keeps, &keep, sizeof keeps);
    std::memcpy(minuses, &minus, sizeof minuses);
    for (int half = 0; half < 2; ++half) {
      // Sums 8 * half to 8 * half + 7, widened to 64-bit lanes.
      const __m256i part = half == 0 ? _mm512_castsi512_si256((__m512i)magnitude)
                                     : _mm512_extracti64x4_epi64((__m512i)magnitude, 1);
      L::U64 lo, hi;
      texts<64>((L::U64)_mm512_cvtepu32_epi64(part), lo, hi);
      // Each sum's two words side by side, four sums to a register, in order.
      const __m512i first = _mm512_permutex2var_epi64(
          (__m512i)lo, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), (__m512i)hi);
      const __m512i second = _mm512_permutex2var_epi64(
          (__m512i)lo, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), (__m512i)hi);
      p = store(p, first, keeps[2 * half], minuses[2 * half]);
      p = store(p, second, keeps[2 * half + 1], minuses[2 * half + 1]);
    }
  }
  return p;
}

// Sixteen true sums at a time, as far as every sum of a group is below 10^12 in magnitude:
// `written` says how many were written.
char* write_sums64_avx512(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count,
                          std::size_t& written) {
  std::size_t i = 0;
  for (; i < count; i += 16) {
    const auto [sign, magnitude] = signed_sums64<64>(head, tail + i);
    const auto [sign2, magnitude2] = signed_sums64<64>(head, tail + i + 8);
    // Unsigned: the least sum's magnitude, 2^63, is long too.
    const __m512i kLong = _mm512_set1_epi64(kShortMagnitudes);
    if ((_mm512_cmpge_epu64_mask((__m512i)magnitude, kLong) |
         _mm512_cmpge_epu64_mask((__m512i)magnitude2, kLong)) != 0)
      break;
    // Each sum's bytes to write and its '-' as 16-bit masks in 16-bit lanes, four sums to a
    // 64-bit lane, as for the wrapped sums.
    typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
    const auto drop = (U16x16)_mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm512_cvtepi64_epi16((__m512i)drops_by_length64(magnitude, sign))),
        _mm512_cvtepi64_epi16((__m512i)drops_by_length64(magnitude2, sign2)), 1);
    const auto negative = (U16x16)_mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm512_cvtepi64_epi16((__m512i)sign)),
        _mm512_cvtepi64_epi16((__m512i)sign2), 1);
    const U16x16 keep = (U16x16)_mm256_sllv_epi16(
        _mm256_srlv_epi16((__m256i)(U16x16{} + 0x3FFF), (__m256i)drop), (__m256i)drop);
    const U16x16 minus =
        (U16x16)_mm256_sllv_epi16((__m256i)(U16x16{} + 1), (__m256i)drop) & negative;
    alignas(32) std::uint64_t keeps[4], minuses[4];
    std::memcpy(keeps, &keep, sizeof keeps);
    std::memcpy(minuses, &minus, sizeof minuses);
    for (int half = 0; half < 2; ++half) {
      L::U64 lo, hi;
      texts64<64>((L::U64)(half == 0 ? magnitude : magnitude2), lo, hi);
      // Each sum's two words side by side, four sums to a register, in order.
      const __m512i first = _mm512_permutex2var_epi64(
          (__m512i)lo, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), (__m512i)hi);
      const __m512i second = _mm512_permutex2var_epi64(
          (__m512i)lo, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), (__m512i)hi);
      p = store(p, first, keeps[2 * half], minuses[2 * half]);
      p = store(p, second, keeps[2 * half + 1], minuses[2 * half + 1]);
    }
  }
  written = i;
  return p;
}

}  // namespace subset_sums
