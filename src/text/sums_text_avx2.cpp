// The sum line's numbers eight at a time in 256-bit registers, or four at a time for the true
// sums. Built for AVX2 (and only on x86-64): write_sums and write_sums64 call it only where the
// CPU has it.
#include "sums_vector.hpp"

namespace subset_sums {

char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
char* write_sums64_avx2(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count,
                        std::size_t& written);

namespace {

// The shuffles that put a sum's text together from its bytes in a 128-bit lane (the eight last
// digits in bytes 0 to 7, the first two in 8 and 9, the space in 10 and the '-' in 11), for each
// shape: its leading zeros z (0 to 9), plus 10 if it is negative. The text is the '-' of a
// negative sum, the digits from the z-th on and the space; the bytes past it are 0.
struct Shapes {
  alignas(16) std::int8_t pick[20][16];
  constexpr Shapes() : pick() {
    constexpr std::int8_t kPlaces[11] = {8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 10};
    for (int shape = 0; shape < 20; ++shape) {
      int k = 0;
      if (shape >= 10) pick[shape][k++] = 11;
      for (int at = shape % 10; at < 11; ++at) pick[shape][k++] = kPlaces[at];
      while (k < 16) pick[shape][k++] = -128;
    }
  }
  __m128i at(std::uint32_t shape) const {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(pick[shape]));
  }
};
constexpr Shapes kShapes{};

// Each power of ten from 10 to 10^9, less one, in every 32-bit lane.
struct ShortOf {
  alignas(32) __m256i powers[9];
  constexpr ShortOf() : powers() {
    long long power = 1;
    for (__m256i& lanes : powers) {
      power *= 10;
      const long long pair = (power - 1) | (power - 1) << 32;
      lanes = __m256i{pair, pair, pair, pair};
    }
  }
};
constexpr ShortOf kShortOf{};

// For the true sums: 64-bit lanes shifted each by its own count (0 from 64 on); how many bytes
// of each text to drop; and the 16-byte texts held in the 64-bit lane pairs of two registers
// stored one after another.
Lanes<32>::U64 right(Lanes<32>::U64 v, Lanes<32>::U64 bits) {
  return (Lanes<32>::U64)_mm256_srlv_epi64((__m256i)v, (__m256i)bits);
}
Lanes<32>::U64 left(Lanes<32>::U64 v, Lanes<32>::U64 bits) {
  return (Lanes<32>::U64)_mm256_sllv_epi64((__m256i)v, (__m256i)bits);
}
// The drops of sums below 10^12 in magnitude: one for each power of ten from 10 to 10^11 above
// the magnitude, and the slot unless the sum is negative.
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

// Eight sums at a time, their digits worked out in 32- and 16-bit lanes, every sum's text put
// together in a 128-bit lane by one shuffle and stored.
char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  constexpr std::size_t kSums = 8;
  const __m256i ascii_digits = _mm256_set1_epi16(0x3030);
  // Bytes 2 and 3 beside the first two digits: the space and the '-' the shuffles pick.
  const __m256i ascii_top = _mm256_set1_epi32(0x2D203030);
  // The 16-bit multipliers, held opaque to the compiler, which would otherwise build their
  // products from shifts and adds.
  __m256i by100 = _mm256_set1_epi16(100), by10 = _mm256_set1_epi16(10);
  asm("" : "+x"(by100), "+x"(by10));
  // The powers of ten less one, read from memory by the comparisons, where the compiler would
  // build each in a register again at every step.
  const __m256i* short_of = kShortOf.powers;
  asm("" : "+r"(short_of));
  for (std::size_t i = 0; i < count; i += kSums) {
    const auto [sign, magnitude] = signed_sums<32>(head, tail + i);
    const __m256i m = (__m256i)magnitude;
    // The first two digits (m / 10^8, 0 to 21) and the eight after (below 10^8), then those as
    // two groups of four (b / 10^4 and the rest), by the multipliers texts() uses: 64-bit
    // products of the even lanes and of the odd, the odd ones' quotients blended into place.
    const auto quotient = [](__m256i x, std::uint32_t multiplier, int shift) {
      const __m256i by = _mm256_set1_epi32(static_cast<int>(multiplier));
      return _mm256_blend_epi32(
          _mm256_srli_epi64(_mm256_mul_epu32(x, by), shift),
          _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), by), shift - 32), 0xAA);
    };
    const __m256i a = quotient(m, 2882303762u, 58);
    const __m256i b = _mm256_sub_epi32(m, _mm256_mullo_epi32(a, _mm256_set1_epi32(100000000)));
    const __m256i c = quotient(b, 109951163u, 40);
    const __m256i d = _mm256_sub_epi32(b, _mm256_mullo_epi32(c, _mm256_set1_epi32(10000)));
    // Each group of four in a 16-bit lane, c below d; then two digits to a 16-bit lane and a
    // digit to a byte, the tens first, as texts() does.
    const __m256i fours = _mm256_or_si256(c, _mm256_slli_epi32(d, 16));
    const __m256i hundreds =
        _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(5243)), 3);
    const __m256i rest = _mm256_sub_epi16(fours, _mm256_mullo_epi16(hundreds, by100));
    const auto digits = [by10](__m256i pairs) {
      const __m256i tens = _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(6554));
      const __m256i ones = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, by10));
      return _mm256_or_si256(tens, _mm256_slli_epi16(ones, 8));
    };
    const __m256i high = _mm256_add_epi16(digits(hundreds), ascii_digits);
    const __m256i low = _mm256_add_epi16(digits(rest), ascii_digits);
    const __m256i top = _mm256_add_epi32(digits(a), ascii_top);
    // The eight last digits of sums 0, 1 | 4, 5 and of 2, 3 | 6, 7 in 64-bit lanes, and their
    // first two with the space and the '-' likewise.
    const __m256i last_01 = _mm256_unpacklo_epi16(high, low);
    const __m256i last_23 = _mm256_unpackhi_epi16(high, low);
    const __m256i top_01 = _mm256_unpacklo_epi32(top, _mm256_setzero_si256());
    const __m256i top_23 = _mm256_unpackhi_epi32(top, _mm256_setzero_si256());
    // Each sum's bytes, sums k and k + 4 side by side: the eight last digits, the first two, the
    // space and the '-'.
    const __m256i bytes[] = {
        _mm256_unpacklo_epi64(last_01, top_01), _mm256_unpackhi_epi64(last_01, top_01),
        _mm256_unpacklo_epi64(last_23, top_23), _mm256_unpackhi_epi64(last_23, top_23)};
    // The leading zeros (up to nine, 0 keeping its digit): nine less one for each power of ten
    // from 10 to 10^9 the magnitude reaches, compared as signed with the least sum's 2^31 taken
    // down to 2^31 - 1, which has as many digits.
    const __m256i below = _mm256_min_epu32(m, _mm256_set1_epi32(0x7FFFFFFF));
    __m256i zeros = _mm256_set1_epi32(9);
    for (int k = 0; k < 9; ++k)  // true is all ones
      zeros = _mm256_add_epi32(zeros, _mm256_cmpgt_epi32(below, _mm256_load_si256(short_of + k)));
    const __m256i s = (__m256i)sign;  // all ones below zero
    alignas(32) std::uint32_t shapes[kSums], lengths[kSums];
    _mm256_store_si256(reinterpret_cast<__m256i*>(shapes),
                       _mm256_add_epi32(zeros, _mm256_and_si256(s, _mm256_set1_epi32(10))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lengths),
                       _mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(11), zeros), s));
    // Each lane read back by a load of its own, which the compiler would otherwise take out of
    // the register by two instructions a lane.
    asm("" : : "r"(shapes), "r"(lengths) : "memory");
    __m256i texts[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i pick = _mm256_inserti128_si256(_mm256_castsi128_si256(kShapes.at(shapes[k])),
                                                   kShapes.at(shapes[k + 4]), 1);
      texts[k] = _mm256_shuffle_epi8(bytes[k], pick);
    }
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(texts[k]));
      p += lengths[k];
    }
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_extracti128_si256(texts[k], 1));
      p += lengths[k + 4];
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
