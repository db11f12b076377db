// The sum line's numbers eight at a time in 256-bit registers, or four at a time for the true
// sums. Built for AVX2 (and only on x86-64): write_sums and write_sums64 call it only where the
// CPU has it.
#include "sums_vector.hpp"

namespace subset_sums {

char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
char* write_sums64_avx2(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count,
                        std::size_t& written);

namespace {

// How many bytes of each text to drop, for the sums in 32-bit lanes and their signs (all ones
// below zero): one for each power of ten from 10 to 10^9 above the magnitude (nine for 0, which
// keeps its one digit), and the slot unless the sum is negative.
Lanes<32>::I32 drops(Lanes<32>::U32 magnitude, Lanes<32>::I32 sign) {
  using I32 = Lanes<32>::I32;
  constexpr std::uint32_t kPowers[] = {10,      100,      1000,      10000,     100000,
                                       1000000, 10000000, 100000000, 1000000000};
  I32 drop = 1 + sign;
  for (std::uint32_t power : kPowers) drop -= (I32)(magnitude < power);  // true is all ones
  return drop;
}

// 32-bit lanes widened to 64, half of them at a time; 64-bit lanes shifted each by its own count
// (0 from 64 on); and the 16-byte texts held in the 64-bit lane pairs of two registers stored one
// after another.
Lanes<32>::U64 widen(Lanes<32>::U32 v, int half) {
  const __m128i part =
      half == 0 ? _mm256_castsi256_si128((__m256i)v) : _mm256_extracti128_si256((__m256i)v, 1);
  return (Lanes<32>::U64)_mm256_cvtepu32_epi64(part);
}
Lanes<32>::U64 right(Lanes<32>::U64 v, Lanes<32>::U64 bits) {
  return (Lanes<32>::U64)_mm256_srlv_epi64((__m256i)v, (__m256i)bits);
}
Lanes<32>::U64 left(Lanes<32>::U64 v, Lanes<32>::U64 bits) {
  return (Lanes<32>::U64)_mm256_sllv_epi64((__m256i)v, (__m256i)bits);
}
// The same for the true sums in 64-bit lanes, below 10^12: one for each power of ten from 10 to
// 10^11 above the magnitude, and the slot unless the sum is negative.
Lanes<32>::I64 drops64(Lanes<32>::I64 magnitude, Lanes<32>::I64 sign) {
  using I64 = Lanes<32>::I64;
  I64 drop = 1 + sign;
  for (std::int64_t power = 10; power < kShortMagnitudes; power *= 10)
    drop -= (I64)(magnitude < power);  // true is all ones
  return drop;
}

// Stores the texts of lo and hi's four sums at p in turn, moving on by each one's length.
template <class Length>
char* store(char* p, Lanes<32>::U64 lo, Lanes<32>::U64 hi, const Length* lengths) {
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

}  // namespace

// Eight sums at a time: their texts worked out, moved down past their drops and stored, all in
// vector registers.
char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  using L = Lanes<32>;
  using U64 = L::U64;
  constexpr std::size_t kSums = 8;
  for (std::size_t i = 0; i < count; i += kSums) {
    const auto [sign, magnitude] = signed_sums<32>(head, tail + i);
    const L::I32 drop = drops(magnitude, sign);
    alignas(32) std::uint32_t lengths[kSums];
    const L::I32 length = kTextBytes - drop;
    std::memcpy(lengths, &length, sizeof lengths);
    for (int half = 0; half < 2; ++half) {
      U64 lo, hi;
      texts<32>(widen(magnitude, half), lo, hi);
      const U64 bits = widen((L::U32)(drop << 3), half);
      const U64 minus = widen((L::U32)sign, half) & 0xFF;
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

// Four true sums at a time, in 64-bit lanes from the start, as far as every sum of a group is
// below 10^12 in magnitude: `written` says how many were written.
char* write_sums64_avx2(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count,
                        std::size_t& written) {
  using L = Lanes<32>;
  using U64 = L::U64;
  constexpr std::size_t kSums = 4;
  std::size_t i = 0;
  for (; i < count; i += kSums) {
    const auto [sign, magnitude] = signed_sums64<32>(head, tail + i);
    // The top bit of a lane at 10^12 or more, or of the least sum's magnitude, 2^63.
    const L::I64 long_ones = (L::I64)(magnitude >= kShortMagnitudes) | magnitude;
    if (_mm256_movemask_pd((__m256d)long_ones) != 0) break;
    const L::I64 drop = drops64(magnitude, sign);
    alignas(32) std::uint64_t lengths[kSums];
    const L::I64 length = kText64Bytes - drop;
    std::memcpy(lengths, &length, sizeof lengths);
    U64 lo, hi;
    texts64<32>((U64)magnitude, lo, hi);
    const U64 bits = (U64)(drop << 3);
    const U64 minus = (U64)sign & 0xFF;
    // As for eight sums: moved down across the two words, the '-' on the first byte left.
    const U64 moved = right(lo, bits) | left(hi, 64 - bits) | right(hi, bits - 64);
    lo = (moved & ~minus) | (minus & '-');
    hi = right(hi, bits);
    p = store(p, lo, hi, lengths);
  }
  written = i;
  return p;
}

}  // namespace subset_sums
