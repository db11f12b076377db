// The sum line's numbers, a sum at a time or several at once, and the choice between the ways.
#include "sums_text.hpp"

#include <atomic>
#include <cstring>

#include "format.hpp"
#include "wrap.hpp"

#if defined(SUBSET_SUMS_X86_VECTORS)
#include "sums_vector.hpp"
#endif

namespace subset_sums {

#if defined(SUBSET_SUMS_X86_VECTORS)
// Built for AVX2 and for AVX-512 in files of their own; called only where the CPU has them, for
// a multiple of 8 and of 16 sums.
char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
char* write_sums_avx512(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
#endif

namespace {

char* write_portable(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    p = write_int(p, wrapping_add(head, tail[i]));
    *p++ = ' ';
  }
  return p;
}

#if defined(SUBSET_SUMS_X86_VECTORS)
// Four sums at a time, for a multiple of 4: their texts and drops in vector registers, then each
// text moved down past its drop in a 128-bit integer and stored, SSE2 having no shift that
// differs lane by lane.
char* write_sse2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  using L = Lanes<16>;
  for (std::size_t i = 0; i < count; i += 4) {
    L::I32 sums;
    std::memcpy(&sums, tail + i, sizeof sums);
    sums = (L::I32)((L::U32)sums + static_cast<std::uint32_t>(head));  // wrapping
    const L::I32 sign = sums >> 31;
    const L::U32 magnitude = (L::U32)((sums ^ sign) - sign);
    const L::I32 drop = drops(magnitude, sign);
    const __m128i zero = _mm_setzero_si128();
    L::U64 lo[2], hi[2];
    texts<16>((L::U64)_mm_unpacklo_epi32((__m128i)magnitude, zero), lo[0], hi[0]);
    texts<16>((L::U64)_mm_unpackhi_epi32((__m128i)magnitude, zero), lo[1], hi[1]);
    for (int k = 0; k < 4; ++k) {
      const unsigned __int128 text =
          (static_cast<unsigned __int128>(hi[k / 2][k % 2]) << 64 | lo[k / 2][k % 2]) >>
          (8 * drop[k]);
      std::uint64_t first = static_cast<std::uint64_t>(text);
      if (sign[k] != 0) first = (first & ~std::uint64_t{0xFF}) | '-';
      const std::uint64_t second = static_cast<std::uint64_t>(text >> 64);
      std::memcpy(p, &first, 8);
      std::memcpy(p + 8, &second, 8);
      p += kTextBytes - drop[k];
    }
  }
  return p;
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
}
#endif

// A path's writer, for a multiple of `group` sums.
struct Writer {
  char* (*write)(char*, std::int32_t, const std::int32_t*, std::size_t);
  std::size_t group;
};

Writer writer_of(SumsPath path) {
  switch (path) {
#if defined(SUBSET_SUMS_X86_VECTORS)
    case SumsPath::kSse2:
      return {write_sse2, 4};
    case SumsPath::kAvx2:
      return {write_sums_avx2, 8};
    case SumsPath::kAvx512:
      return {write_sums_avx512, 16};
#endif
    default:
      return {write_portable, 1};
  }
}

// The path write_sums takes. Written at the first call and by use_sums_path(), which tests call
// before any thread writes sums; every thread only reads it after. Relaxed: each value is a whole
// path, and any of them writes the same bytes.
std::atomic<SumsPath>& chosen() {
  static std::atomic<SumsPath> path{sums_paths().back()};
  return path;
}

}  // namespace

std::vector<SumsPath> sums_paths() {
  std::vector<SumsPath> paths{SumsPath::kPortable};
#if defined(SUBSET_SUMS_X86_VECTORS)
  paths.push_back(SumsPath::kSse2);
  if (has_avx2()) paths.push_back(SumsPath::kAvx2);
  if (has_avx512()) paths.push_back(SumsPath::kAvx512);
#endif
  return paths;
}

SumsPath sums_path() { return chosen().load(std::memory_order_relaxed); }

bool use_sums_path(SumsPath path) {
  for (SumsPath p : sums_paths())
    if (p == path) {
      chosen().store(path, std::memory_order_relaxed);
      return true;
    }
  return false;
}

const char* sums_path_name(SumsPath path) {
  switch (path) {
    case SumsPath::kSse2:
      return "sse2";
    case SumsPath::kAvx2:
      return "avx2";
    case SumsPath::kAvx512:
      return "avx512";
    default:
      return "portable";
  }
}

char* write_sums(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  const Writer writer = writer_of(sums_path());
  const std::size_t grouped = count / writer.group * writer.group;
  p = writer.write(p, head, tail, grouped);
  return write_portable(p, head, tail + grouped, count - grouped);
}

}  // namespace subset_sums
