// The sum line's numbers, a sum at a time or several at once, and the choice between the ways.
#include "sums_text.hpp"

#include <atomic>

#include "ascending.hpp"
#include "format.hpp"
#include "wrap.hpp"

namespace subset_sums {

#if defined(SUBSET_SUMS_X86_VECTORS)
// Built for AVX2 and for AVX-512 in files of their own; called only where the CPU has them, for
// a multiple of 8 and of 16 sums.
char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
char* write_sums_avx512(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
std::size_t mark_places_avx512(const std::uint64_t* words, std::size_t count, std::uint8_t* places);
#endif

namespace {

char* write_portable(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    p = write_int(p, wrapping_add(head, tail[i]));
    *p++ = ' ';
  }
  return p;
}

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

#if defined(SUBSET_SUMS_X86_VECTORS)
bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
}
#endif

// A path's writer, for a multiple of `group` sums.
struct Writer {
  char* (*write)(char*, std::int32_t, const std::int32_t*, std::size_t);
  std::size_t group;
};

Writer writer_of(VectorPath path) {
  switch (path) {
#if defined(SUBSET_SUMS_X86_VECTORS)
    case VectorPath::kAvx2:
      return {write_sums_avx2, 8};
    case VectorPath::kAvx512:
      return {write_sums_avx512, 16};
#endif
    default:
      return {write_portable, 1};
  }
}

// The path write_sums takes. Written at the first call and by use_vector_path(), which tests call
// before any thread writes sums; every thread only reads it after. Relaxed: each value is a whole
// path, and any of them writes the same bytes.
std::atomic<VectorPath>& chosen() {
  static std::atomic<VectorPath> path{vector_paths().back()};
  return path;
}

}  // namespace

std::vector<VectorPath> vector_paths() {
  std::vector<VectorPath> paths{VectorPath::kPortable};
#if defined(SUBSET_SUMS_X86_VECTORS)
  if (has_avx2()) paths.push_back(VectorPath::kAvx2);
  if (has_avx512()) paths.push_back(VectorPath::kAvx512);
#endif
  return paths;
}

VectorPath vector_path() { return chosen().load(std::memory_order_relaxed); }

bool use_vector_path(VectorPath path) {
  for (VectorPath p : vector_paths())
    if (p == path) {
      chosen().store(path, std::memory_order_relaxed);
      return true;
    }
  return false;
}

const char* vector_path_name(VectorPath path) {
  switch (path) {
    case VectorPath::kAvx2:
      return "avx2";
    case VectorPath::kAvx512:
      return "avx512";
    default:
      return "portable";
  }
}

std::size_t mark_places(const std::uint64_t* words, std::size_t count, std::uint8_t* places) {
#if defined(SUBSET_SUMS_X86_VECTORS)
  if (vector_path() == VectorPath::kAvx512) return mark_places_avx512(words, count, places);
#endif
  return mark_places_portable(words, count, places);
}

char* write_sums(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  const Writer writer = writer_of(vector_path());
  const std::size_t grouped = count / writer.group * writer.group;
  p = writer.write(p, head, tail, grouped);
  return write_portable(p, head, tail + grouped, count - grouped);
}

}  // namespace subset_sums
