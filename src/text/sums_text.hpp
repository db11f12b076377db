// The sum line's numbers written many at a time: a block's sums are the head plus each of the
// tabulated tail sums, in no order, so each is formatted from scratch. On x86-64 with AVX2 the
// digits of several sums are worked out at once in vector registers, as wide as the CPU has;
// elsewhere, and where a test asks for it, each sum goes through write_int. Every path writes the
// same bytes. The true sums (--exact) are written the same way in 64-bit lanes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vector_path.hpp"

namespace subset_sums {

// Room a caller must leave after the 12 bytes a sum may take: the vector paths store 16 bytes a
// sum whatever its width (AVX2), or 64 bytes for four sums (AVX-512).
inline constexpr std::size_t kSumsRoom = 64;

// Writes head + tail[i] (wrapping, as the sums do) for i in [0, count), each followed by a space,
// at `p`, and returns the end. Needs 12 * count + kSumsRoom bytes of room.
char* write_sums(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);

// Writes head + tail[i] for i in [0, count) as write_sums does, for the true sums: any 64-bit
// numbers (wrapping at 64 bits, which no sum of 32-bit values reaches). The vector paths take
// sums below 10^12 in magnitude (twelve digits), a group at a time; a group with a longer one is
// written a sum at a time. Needs the bytes the numbers take and kSumsRoom of room: 13 a sum for
// the sum line's, below 29 * 2^31 in magnitude, and 21 for any.
char* write_sums64(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count);

}  // namespace subset_sums
