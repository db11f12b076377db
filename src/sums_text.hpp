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

// The ways write_sums formats, and mark_places reads marks out.
enum class VectorPath {
  kPortable,  // write_int, a sum at a time, and a table a byte of marks at a time: every machine
  kAvx2,      // eight sums at a time in 256-bit registers: x86-64 with AVX2, chosen at run time
  kAvx512,    // sixteen at a time in 512-bit registers, and a word of marks at a time: x86-64
              // with AVX-512 F, BW, CD, DQ, VL and VBMI2
};

// The paths this build can take on this machine, kPortable first and the fastest last.
std::vector<VectorPath> vector_paths();
// The path taken: the fastest of vector_paths() unless use_vector_path() chose another.
VectorPath vector_path();
// Takes `path` from now on; returns false, changing nothing, when this machine or build cannot
// take it. For the tests and bench/format_check, before any sums are written.
bool use_vector_path(VectorPath path);
// The path's name: "portable", "avx2" or "avx512".
const char* vector_path_name(VectorPath path);

// Marks are read out up to this many words at a time, into kPlacesRoom bytes.
inline constexpr std::size_t kPlacesWords = 4;
inline constexpr std::size_t kPlacesRoom = kPlacesWords * 64 + 64;
// The places of the marks (bits set) in words[0, count), count at most kPlacesWords, in order, a
// byte each: 64 * word + bit. Returns how many.
std::size_t mark_places(const std::uint64_t* words, std::size_t count, std::uint8_t* places);

// Writes head + tail[i] (wrapping, as the sums do) for i in [0, count), each followed by a space,
// at `p`, and returns the end. Needs 12 * count + kSumsRoom bytes of room.
char* write_sums(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);

}  // namespace subset_sums
