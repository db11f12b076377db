// The digits of several sums at once, in vector registers of x86-64: included by
// sums_text_avx2.cpp, built for AVX2, for 256-bit registers and by sums_text_avx512.cpp, built for
// AVX-512, for 512-bit ones. Its functions have internal linkage, so each file keeps
// the copy built for its own instructions. Nothing here calls a function of external linkage
// that other files build too (write_int, say): the linker could keep the copy built for AVX-512
// for every caller.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace subset_sums {
namespace {

// Vectors of 64-, 32- and 16-bit lanes of `Bytes` bytes, on which the operators work lane by lane.
template <int Bytes>
struct Lanes;
template <>
struct Lanes<32> {
  typedef std::uint64_t U64 __attribute__((vector_size(32)));
  typedef std::int32_t I32 __attribute__((vector_size(32)));
  typedef std::uint32_t U32 __attribute__((vector_size(32)));
  typedef std::uint16_t U16 __attribute__((vector_size(32)));
};
template <>
struct Lanes<64> {
  typedef std::uint64_t U64 __attribute__((vector_size(64)));
  typedef std::int32_t I32 __attribute__((vector_size(64)));
  typedef std::uint32_t U32 __attribute__((vector_size(64)));
  typedef std::uint16_t U16 __attribute__((vector_size(64)));
};

// The lane-wise products no operator gives: the low 32 bits of each 64-bit lane multiplied into
// 64 bits, and the high half of 16-bit products.
#ifdef __AVX2__
inline Lanes<32>::U64 mul32(Lanes<32>::U64 a, Lanes<32>::U64 b) {
  return (Lanes<32>::U64)_mm256_mul_epu32((__m256i)a, (__m256i)b);
}
inline Lanes<32>::U16 mulhi16(Lanes<32>::U16 a, Lanes<32>::U16 b) {
  return (Lanes<32>::U16)_mm256_mulhi_epu16((__m256i)a, (__m256i)b);
}
#endif
#ifdef __AVX512BW__
inline Lanes<64>::U64 mul32(Lanes<64>::U64 a, Lanes<64>::U64 b) {
  return (Lanes<64>::U64)_mm512_mul_epu32((__m512i)a, (__m512i)b);
}
inline Lanes<64>::U16 mulhi16(Lanes<64>::U16 a, Lanes<64>::U16 b) {
  return (Lanes<64>::U16)_mm512_mulhi_epu16((__m512i)a, (__m512i)b);
}
#endif

// A sum's text is worked out as twelve bytes: a slot for the sign, the ten digits of its
// magnitude with leading zeros, and the space. What is written drops the leading zeros and the
// slot, keeping the last byte dropped for the '-' of a negative sum: `drop` bytes from the front,
// 12 - drop written.
inline constexpr int kTextBytes = 12;

// How many bytes of each text to drop, for the sums in 32-bit lanes and their signs (all ones
// below zero): one for each power of ten from 10 to 10^9 above the magnitude (nine for 0, which
// keeps its one digit), and the slot unless the sum is negative.
template <class I32, class U32>
inline I32 drops(U32 magnitude, I32 sign) {
  constexpr std::uint32_t kPowers[] = {10,      100,      1000,      10000,     100000,
                                       1000000, 10000000, 100000000, 1000000000};
  I32 drop = 1 + sign;
  for (std::uint32_t power : kPowers) drop -= (I32)(magnitude < power);  // true is all ones
  return drop;
}

// The text of each magnitude (below 2^31 + 1) in the 64-bit lanes of `m`: its bytes 0 to 7 in
// `lo`, the first in the lowest byte, and 8 to 11 in `hi`. The slot is left '0'.
template <int Bytes>
inline void texts(typename Lanes<Bytes>::U64 m, typename Lanes<Bytes>::U64& lo,
                  typename Lanes<Bytes>::U64& hi) {
  using U64 = typename Lanes<Bytes>::U64;
  using U32 = typename Lanes<Bytes>::U32;
  using U16 = typename Lanes<Bytes>::U16;
  // Division by multiplication, exact over the range: 2882303762 / 2^58 stands for 10^-8 for
  // every magnitude, 109951163 / 2^40 for 10^-4 below 10^8.
  const U64 top = mul32(m, U64{} + 2882303762u) >> 58;  // the first two digits: 0 to 21
  const U64 rest = m - mul32(top, U64{} + 100000000u);
  const U64 high = mul32(rest, U64{} + 109951163u) >> 40;
  // The two groups of four digits in 32-bit lanes, then two digits to a 16-bit lane (x / 100 is
  // the high half of x * 5243, shifted by 3, below 43699), then a digit to a byte (x / 10 is the
  // high half of x * 6554 below 100).
  const U16 fours = (U16)(high | (rest - mul32(high, U64{} + 10000u)) << 32);
  const U16 hundreds = mulhi16(fours, U16{} + 5243) >> 3;
  const U16 pairs = (U16)((U32)hundreds | (U32)(fours - hundreds * 100) << 16);
  const U16 tens = mulhi16(pairs, U16{} + 6554);
  const U64 eight = (U64)(tens | (pairs - tens * 10) << 8);
  const U16 top_tens = mulhi16((U16)top, U16{} + 6554);
  const U64 top_pair = (U64)(top_tens | ((U16)top - top_tens * 10) << 8);
  lo = ((top_pair << 8) | (eight << 24)) + 0x3030303030303030u;
  hi = (eight >> 40) + 0x20303030u;
}

#ifdef __AVX2__
// What write_wide needs of 256-bit registers: 32-bit lanes widened to 64, half of them at a time;
// 64-bit lanes shifted each by its own count (0 from 64 on); and the 16-byte texts held in the
// 64-bit lane pairs of two registers stored one after another.
inline Lanes<32>::U64 widen(Lanes<32>::U32 v, int half) {
  const __m128i part =
      half == 0 ? _mm256_castsi256_si128((__m256i)v) : _mm256_extracti128_si256((__m256i)v, 1);
  return (Lanes<32>::U64)_mm256_cvtepu32_epi64(part);
}
inline Lanes<32>::U64 right(Lanes<32>::U64 v, Lanes<32>::U64 bits) {
  return (Lanes<32>::U64)_mm256_srlv_epi64((__m256i)v, (__m256i)bits);
}
inline Lanes<32>::U64 left(Lanes<32>::U64 v, Lanes<32>::U64 bits) {
  return (Lanes<32>::U64)_mm256_sllv_epi64((__m256i)v, (__m256i)bits);
}
// Stores the texts of lo and hi's four sums at p in turn, moving on by each one's length.
inline char* store(char* p, Lanes<32>::U64 lo, Lanes<32>::U64 hi, const std::uint32_t* lengths) {
  // Each 128-bit half of the unpacked registers holds one text whole: sums 0 and 2, 1 and 3.
  const __m256i even = _mm256_unpacklo_epi64((__m256i)lo, (__m256i)hi);
  const __m256i odd = _mm256_unpackhi_epi64((__m256i)lo, (__m256i)hi);
  const __m128i texts[] = {_mm256_castsi256_si128(even), _mm256_castsi256_si128(odd),
                           _mm256_extracti128_si256(even, 1), _mm256_extracti128_si256(odd, 1)};
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), texts[k]);
    p += lengths[k];
  }
  return p;
}
#endif

#ifdef __AVX2__
// Writes head + tail[i] for i in [0, count) as write_sums does, Bytes / 4 sums at a time: their
// texts worked out, moved down past their drops and stored, all in vector registers. `count` is
// a multiple of Bytes / 4. (With AVX-512 the texts are compressed instead: see
// sums_text_avx512.cpp.)
template <int Bytes>
char* write_wide(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  using L = Lanes<Bytes>;
  using U64 = typename L::U64;
  constexpr std::size_t kSums = Bytes / 4;
  for (std::size_t i = 0; i < count; i += kSums) {
    typename L::I32 sums;
    std::memcpy(&sums, tail + i, sizeof sums);
    sums = (typename L::I32)((typename L::U32)sums + static_cast<std::uint32_t>(head));
    const typename L::I32 sign = sums >> 31;
    const auto magnitude = (typename L::U32)(sums ^ sign) - (typename L::U32)sign;
    const typename L::I32 drop = drops(magnitude, sign);
    alignas(Bytes) std::uint32_t lengths[kSums];
    const typename L::I32 length = kTextBytes - drop;
    std::memcpy(lengths, &length, sizeof lengths);
    for (int half = 0; half < 2; ++half) {
      U64 lo, hi;
      texts<Bytes>(widen(magnitude, half), lo, hi);
      const U64 bits = widen((typename L::U32)(drop << 3), half);
      const U64 minus = widen((typename L::U32)sign, half) & 0xFF;
      // The text moved down by `bits`, across the two words; then the '-' of a negative sum on
      // the first byte left, a leading zero or the slot.
      const U64 moved = right(lo, bits) | left(hi, 64 - bits) | right(hi, bits - 64);
      lo = (moved & ~minus) | (minus & '-');
      hi = right(hi, bits);
      p = store(p, lo, hi, lengths + kSums / 2 * half);
    }
  }
  return p;
}
#endif

}  // namespace
}  // namespace subset_sums
