// What the vector paths of the sum line's writer share: the digits of several sums at once, in
// vector registers of x86-64, and those of the block lines. Included by sums_text_avx2.cpp and
// block_lines_avx2.cpp, built for AVX2, for 256-bit registers and by sums_text_avx512.cpp and
// block_lines_avx512.cpp, built for AVX-512, for 512-bit ones. Its functions have
// internal linkage, so each file keeps the copy built for its own instructions. Nothing here calls
// a function of external linkage that other files build too (write_int, say): the linker could keep
// the copy built for AVX-512 for every caller.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace subset_sums {
namespace {

// Vectors of signed and unsigned 64-bit, 32- and 16-bit lanes of `Bytes` bytes, on which the
// operators work lane by lane.
template <int Bytes>
struct Lanes;
template <>
struct Lanes<32> {
  typedef std::uint64_t U64 __attribute__((vector_size(32)));
  typedef std::int64_t I64 __attribute__((vector_size(32)));
  typedef std::int32_t I32 __attribute__((vector_size(32)));
  typedef std::uint32_t U32 __attribute__((vector_size(32)));
  typedef std::uint16_t U16 __attribute__((vector_size(32)));
};
template <>
struct Lanes<64> {
  typedef std::uint64_t U64 __attribute__((vector_size(64)));
  typedef std::int64_t I64 __attribute__((vector_size(64)));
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

// The sums head + tail[0, Bytes / 4) (wrapping), as their signs (all ones below zero) and their
// magnitudes, below 2^31 + 1.
template <int Bytes>
struct Signed {
  typename Lanes<Bytes>::I32 sign;
  typename Lanes<Bytes>::U32 magnitude;
};
template <int Bytes>
inline Signed<Bytes> signed_sums(std::int32_t head, const std::int32_t* tail) {
  using I32 = typename Lanes<Bytes>::I32;
  using U32 = typename Lanes<Bytes>::U32;
  U32 sums;
  std::memcpy(&sums, tail, sizeof sums);
  sums += static_cast<std::uint32_t>(head);
  const I32 sign = (I32)sums >> 31;
  return {sign, (sums ^ (U32)sign) - (U32)sign};
}

// `v` times a constant, lane by lane, in one multiply: held opaque to the compiler, which
// would otherwise build the product of a constant from shifts and adds, five of them on the longest
// chain of the texts below.
template <class V>
inline V times(V v, std::uint16_t constant) {
  V c = V{} + constant;
  asm("" : "+x"(c));
  return v * c;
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
  const U16 pairs = (U16)((U32)hundreds | (U32)(fours - times(hundreds, 100)) << 16);
  const U16 tens = mulhi16(pairs, U16{} + 6554);
  const U64 eight = (U64)(tens | (pairs - times(tens, 10)) << 8);
  const U16 top_tens = mulhi16((U16)top, U16{} + 6554);
  const U64 top_pair = (U64)(top_tens | ((U16)top - times(top_tens, 10)) << 8);
  lo = ((top_pair << 8) | (eight << 24)) + 0x3030303030303030u;
  hi = (eight >> 40) + 0x20303030u;
}

// The words of the block lines' own bytes (block_lines.hpp): for each place below a thousand in
// the 32-bit lanes of `place`, its three digits as characters in bytes 1 to 3 of the lane, and
// in byte 0 the digit of `count`, below ten. In 16-bit halves, the high ones 0: the hundreds are
// the high half of x * 656 below a thousand, and the rest goes to the lane's high half, where
// its tens are the high half of x * 6554 below a hundred (and those of the hundreds, below ten,
// 0), which leaves the tens in byte 2 and the hundreds and the ones a byte below where they go.
template <int Bytes>
inline typename Lanes<Bytes>::U32 line_words(typename Lanes<Bytes>::U32 place,
                                             typename Lanes<Bytes>::U32 count) {
  using U32 = typename Lanes<Bytes>::U32;
  using U16 = typename Lanes<Bytes>::U16;
  const U32 hundreds = (U32)mulhi16((U16)place, U16{} + 656);
  const U32 pair = hundreds | (place - (U32)times((U16)hundreds, 100)) << 16;
  const U32 tens = (U32)mulhi16((U16)pair, U16{} + 6554);
  const U32 ones = pair - (U32)times((U16)tens, 10);
  return (count | ones << 8 | tens) + 0x30303030u;
}

// The true sums (--exact) are worked out in the same way, in 64-bit lanes: a text of fourteen
// bytes, the slot, the twelve digits of a magnitude below 10^12 with leading zeros, and the space.
// A larger magnitude is left to the caller.
inline constexpr int kText64Bytes = 14;
inline constexpr std::int64_t kShortMagnitudes = 1000000000000;  // 10^12

// The sums head + tail[0, Bytes / 8) (wrapping at 64 bits, which sums of 32-bit values never
// reach), as their signs (all ones below zero) and their magnitudes (2^63 for the least).
template <int Bytes>
struct Signed64 {
  typename Lanes<Bytes>::I64 sign;
  typename Lanes<Bytes>::I64 magnitude;
};
template <int Bytes>
inline Signed64<Bytes> signed_sums64(std::int64_t head, const std::int64_t* tail) {
  using I64 = typename Lanes<Bytes>::I64;
  using U64 = typename Lanes<Bytes>::U64;
  U64 sums;
  std::memcpy(&sums, tail, sizeof sums);
  sums += static_cast<std::uint64_t>(head);
  const I64 sign = (I64)sums < 0;  // true is all ones
  return {sign, (I64)((sums ^ (U64)sign) - (U64)sign)};
}

// The text of each magnitude below 10^12 in the 64-bit lanes of `m`: its bytes 0 to 7 in `lo`,
// the first in the lowest byte, and 8 to 13 in `hi`. The slot is left '0'.
template <int Bytes>
inline void texts64(typename Lanes<Bytes>::U64 m, typename Lanes<Bytes>::U64& lo,
                    typename Lanes<Bytes>::U64& hi) {
  using U64 = typename Lanes<Bytes>::U64;
  using U32 = typename Lanes<Bytes>::U32;
  using U16 = typename Lanes<Bytes>::U16;
  // m / 10^8 as (m / 2^8) / 390625: below 2^40, m / 2^8 fits in 32 bits, over which
  // 2882303762 / 2^50 stands for 1 / 390625 exactly.
  const U64 top = mul32(m >> 8, U64{} + 2882303762u) >> 50;  // the first four digits
  const U64 rest = m - mul32(top, U64{} + 100000000u);
  const U64 high = mul32(rest, U64{} + 109951163u) >> 40;
  // Two digits to a 16-bit lane, then a digit to a byte, as texts() does: the last eight digits
  // from the two groups of four of `rest`, the first four from `top`'s one group.
  const U16 fours = (U16)(high | (rest - mul32(high, U64{} + 10000u)) << 32);
  const U16 hundreds = mulhi16(fours, U16{} + 5243) >> 3;
  const U16 pairs = (U16)((U32)hundreds | (U32)(fours - times(hundreds, 100)) << 16);
  const U16 tens = mulhi16(pairs, U16{} + 6554);
  const U64 eight = (U64)(tens | (pairs - times(tens, 10)) << 8);
  const U16 top_hundreds = mulhi16((U16)top, U16{} + 5243) >> 3;
  const U16 top_pairs = (U16)((U32)top_hundreds | (U32)((U16)top - times(top_hundreds, 100)) << 16);
  const U16 top_tens = mulhi16(top_pairs, U16{} + 6554);
  const U64 four = (U64)(top_tens | (top_pairs - times(top_tens, 10)) << 8);
  lo = ((four << 8) | (eight << 40)) + 0x3030303030303030u;
  hi = (eight >> 24) + 0x203030303030u;
}

}  // namespace
}  // namespace subset_sums
