// The ways the text of many numbers is written at once: vector registers as wide as the CPU
// has, chosen once at run time, or a portable path that every machine takes. Every path writes
// the same bytes.
#pragma once

#include <vector>

namespace subset_sums {

// The ways write_sums formats, and mark_places reads marks out.
enum class VectorPath {
  kPortable,  // write_int, a sum at a time, and marks a mark or a byte at a time: every machine
  kAvx2,      // eight sums at a time in 256-bit registers, marks counted in an instruction:
              // x86-64 with AVX2, POPCNT and BMI, chosen at run time
  kAvx512,    // sixteen at a time in 512-bit registers, and a word of marks at a time: x86-64
              // with AVX-512 F, BW, CD, DQ, VL, VBMI and VBMI2
};

// The paths this build can take on this machine, kPortable first and the fastest last.
std::vector<VectorPath> vector_paths();
// The path taken: the fastest of vector_paths() unless use_vector_path() chose another.
VectorPath vector_path();
// Takes `path` from now on, and the portable path the tallies' portable read-out
// (use_avx2_tallies()); returns false, changing nothing, when this machine or build cannot take
// it. For the tests and bench/format_check, before any sums are written.
bool use_vector_path(VectorPath path);
// The path's name: "portable", "avx2" or "avx512".
const char* vector_path_name(VectorPath path);

}  // namespace subset_sums
