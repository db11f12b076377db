// The sum line's numbers, a sum at a time or several at once, and the choice between the ways.
#include "sums_text.hpp"

#include <atomic>

#include "format.hpp"
#include "wrap.hpp"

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
bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vbmi2");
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
