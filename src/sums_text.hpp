// The sum line's numbers written many at a time: a block's sums are the head plus each of the
// tabulated tail sums, in no order, so each is formatted from scratch. On x86-64 with AVX2 the
// digits of several sums are worked out at once in vector registers, as wide as the CPU has;
// elsewhere, and where a test asks for it, each sum goes through write_int. Every path writes the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace subset_sums {

// Room a caller must leave after the 12 bytes a sum may take: the vector paths store 16 bytes a
// sum whatever its width (AVX2), or 64 bytes for four sums (AVX-512).
inline constexpr std::size_t kSumsRoom = 64;

// The ways write_sums can format.
enum class SumsPath {
  kPortable,  // write_int, a sum at a time: every machine
  kAvx2,      // eight at a time in 256-bit registers: x86-64 with AVX2, chosen at run time
  kAvx512,    // sixteen at a time in 512-bit registers: x86-64 with AVX-512 F, BW, DQ, VL, VBMI2
};

// The paths this build can take on this machine, kPortable first and the fastest last.
std::vector<SumsPath> sums_paths();
// The path write_sums takes: the fastest of sums_paths() unless use_sums_path() chose another.
SumsPath sums_path();
// Makes write_sums take `path` from now on; returns false, changing nothing, when this machine
// or build cannot take it. For the tests and bench/format_check, before any sums are written.
bool use_sums_path(SumsPath path);
// The path's name: "portable", "avx2" or "avx512".
const char* sums_path_name(SumsPath path);

// Writes head + tail[i] (wrapping, as the sums do) for i in [0, count), each followed by a space,
// at `p`, and returns the end. Needs 12 * count + kSumsRoom bytes of room.
char* write_sums(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);

}  // namespace subset_sums
