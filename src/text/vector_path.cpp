// The choice of the vector path, once, from what this CPU has.
#include "vector_path.hpp"

#include <atomic>

#include "piece.hpp"

namespace subset_sums {
namespace {

#if defined(SUBSET_SUMS_AVX2)
// With the bit counts and trailing zeros the marks' read-out takes, which every CPU with AVX2 has.
bool has_avx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("bmi");
}
#endif
#if defined(SUBSET_SUMS_AVX512)
bool has_avx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2");
}
#endif

// The path taken. Written at the first call and by use_vector_path(), which tests call
// before any thread writes sums; every thread only reads it after. Relaxed: each value is a whole
// path, and any of them writes the same bytes.
std::atomic<VectorPath>& chosen() {
  static std::atomic<VectorPath> path{vector_paths().back()};
  return path;
}

}  // namespace

std::vector<VectorPath> vector_paths() {
  std::vector<VectorPath> paths{VectorPath::kPortable};
#if defined(SUBSET_SUMS_AVX2)
  if (has_avx2()) paths.push_back(VectorPath::kAvx2);
#endif
#if defined(SUBSET_SUMS_AVX512)
  if (has_avx512()) paths.push_back(VectorPath::kAvx512);
#endif
  return paths;
}

VectorPath vector_path() { return chosen().load(std::memory_order_relaxed); }

bool use_vector_path(VectorPath path) {
  for (VectorPath p : vector_paths())
    if (p == path) {
      chosen().store(path, std::memory_order_relaxed);
      // The tallies' bytes read out by AVX2 on the vector paths, where the CPU has it, and not
      // on the portable one.
      use_avx2_tallies(path != VectorPath::kPortable);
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

}  // namespace subset_sums
