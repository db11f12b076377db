// The block lines sixteen at a time in 512-bit registers (AVX-512 with VBMI): each line's word of
// four bytes in a lane, and the stretch's bytes picked from those words and the block's line by
// one permutation a register of output.
#include <immintrin.h>

#include <bit>

#include "block_lines.hpp"
#include "sums_vector.hpp"

namespace subset_sums {

BlockLinesWriter block_lines_writer_avx512(BlockLines lines);

namespace {

constexpr std::size_t kLanes = 16;
constexpr int kStores = 4;  // 16 lines of at most 14 bytes

// For each kind of line and width, the source of each byte of the four registers of a stretch:
// byte 4i + k of the words for the k-th own byte of line i, or 64 + o for byte o of the block's
// line. Bytes past the sixteenth line are taken as the last line's: what is stored there is
// written over by the lines after it.
struct Layout {
  std::uint8_t from[2][detail::kMostLineWidth + 1][kStores][64];
  constexpr Layout() : from() {
    for (int histogram = 0; histogram < 2; ++histogram)
      for (int width = 5; width <= detail::kMostLineWidth; ++width)
        for (int at = 0; at < kStores * 64; ++at) {
          const int line = at / width < 15 ? at / width : 15;
          const int offset = at - line * width < width ? at - line * width : width - 1;
          const int own = detail::own_byte(histogram != 0, width, offset);
          from[histogram][width][at / 64][at % 64] = static_cast<std::uint8_t>(
              own >= 0 ? 4 * line + own : 64 + detail::shared_byte(width, offset));
        }
  }
};
constexpr Layout kLayout{};

// What a block gives each of its lines: the bytes of its line, in the first 16 bytes of the
// permutations' second register, and what takes a key to its place in the block, its sum (the
// key less 2^31) taken as the block takes it. A value, held in registers by the loop that takes
// it: the stores of the lines could be to the writer.
struct Block {
  __m512i line, flip, first, size;
};
Block block_of(bool histogram, const ThousandsWriter& writer) {
  // After the count's place a space and the head, or the head; and the line's last byte.
  const __m128i head = _mm_cvtsi64_si128(static_cast<long long>(writer.head()));
  const __m128i line =
      histogram
          ? _mm_or_si128(_mm_bslli_si128(head, 2),
                         _mm_setr_epi8(0, ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\n'))
          : _mm_or_si128(head, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ' '));
  const ThousandsWriter::Block& b = writer.block();
  return {_mm512_zextsi128_si512(line), _mm512_set1_epi32(static_cast<int>(0x80000000u ^ b.sign)),
          _mm512_set1_epi32(static_cast<int>(b.first)),
          _mm512_set1_epi32(static_cast<int>(b.size))};
}

template <BlockLines Lines>
void write_block_lines(char*& out, char* end, ThousandsWriter& writer, MarkedSums& sums,
                       const void* counts) {
  constexpr bool kHistogram = Lines != BlockLines::kOnce;
  const int width = detail::line_width(kHistogram, writer.head_size());
  const auto* from = kLayout.from[kHistogram][width];
  const __m512i from0 = _mm512_loadu_si512(from[0]);
  const __m512i from1 = _mm512_loadu_si512(from[1]);
  const __m512i from2 = _mm512_loadu_si512(from[2]);
  const __m512i from3 = _mm512_loadu_si512(from[3]);
  const __m512i ten = _mm512_set1_epi32(10);
  // The stores a stretch's sixteen lines reach (two at least): fewer for narrow lines.
  const int stores = (static_cast<int>(kLanes) * width + 63) / 64;
  Block block = block_of(kHistogram, writer);
  char* p = out;
  bool stopped = false;
  while (!stopped && sums.more()) {
    // The group's cursor held here: the stores through `p` could be to any of its fields.
    const std::uint8_t* const places = sums.places;
    const std::size_t count = sums.count;
    const std::uint32_t group_key = sums.key();
    const __m512i key = _mm512_set1_epi32(static_cast<int>(group_key));
    const std::size_t first = sums.first;
    // The group's byte counters, 256 of them at most, in four registers.
    __m512i counters[4] = {};
    if constexpr (Lines == BlockLines::kCounts8) {
      const auto* group = static_cast<const char*>(counts) + 64 * first;
      const std::size_t words = sums.group_words();
      for (std::size_t k = 0; k < 4; ++k)
        counters[k] = _mm512_maskz_loadu_epi8(k < words ? ~__mmask64{0} : 0, group + 64 * k);
    }
    std::size_t next = sums.next;
    while (next < count) {
      const std::size_t lines = std::min(count - next, kLanes);
      const auto given = static_cast<__mmask16>((std::uint32_t{1} << lines) - 1);
      const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(places + next));
      const __m512i at = _mm512_cvtepu8_epi32(index);
      const __m512i place =
          _mm512_sub_epi32(_mm512_xor_si512(_mm512_add_epi32(at, key), block.flip), block.first);
      __mmask16 fit = _mm512_mask_cmplt_epu32_mask(given, place, block.size);
      __m512i n = _mm512_setzero_si512();
      if constexpr (kHistogram) {
        if constexpr (Lines == BlockLines::kCounts8) {
          // Each place's counter picked by a permutation of the two halves it may be in.
          const __m512i wide = _mm512_zextsi128_si512(index);
          const __m512i picked = _mm512_mask_blend_epi8(
              _mm512_test_epi8_mask(wide, _mm512_set1_epi8(static_cast<char>(0x80))),
              _mm512_permutex2var_epi8(counters[0], wide, counters[1]),
              _mm512_permutex2var_epi8(counters[2], wide, counters[3]));
          n = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(picked));
        } else {
          const auto* group = static_cast<const std::uint32_t*>(counts) + 64 * first;
          n = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), fit, at, group, 4);
        }
        fit = _mm512_mask_cmplt_epu32_mask(fit, n, ten);
      }
      // The lines up to the first that does not fit (the lanes fit only where given) are
      // written, all of them where none fails.
      const auto written = static_cast<std::size_t>(std::countr_one(unsigned{fit}));
      const auto word = (__m512i)line_words<64>((Lanes<64>::U32)place, (Lanes<64>::U32)n);
      _mm512_storeu_si512(p, _mm512_permutex2var_epi8(word, from0, block.line));
      _mm512_storeu_si512(p + 64, _mm512_permutex2var_epi8(word, from1, block.line));
      if (stores > 2)
        _mm512_storeu_si512(p + 128, _mm512_permutex2var_epi8(word, from2, block.line));
      if (stores > 3)
        _mm512_storeu_si512(p + 192, _mm512_permutex2var_epi8(word, from3, block.line));
      p += written * static_cast<std::size_t>(width);
      // A stretch written whole steps on by a constant, so that the next one's places are
      // loaded before this one's are known to fit; past the group's last it is taken back.
      if (written == lines) [[likely]] {
        next += kLanes;
        continue;
      }
      // The line that stops the stretch: past the block, where the next is as wide and there
      // is room for it, the writer moves on; otherwise it is the caller's.
      next += written;
      if (!detail::next_block(writer, group_key + places[next], p, end)) {
        stopped = true;
        break;
      }
      block = block_of(kHistogram, writer);
    }
    sums.next = std::min(next, count);
  }
  out = p;
}

}  // namespace

BlockLinesWriter block_lines_writer_avx512(BlockLines lines) {
  return detail::writer_of<write_block_lines<BlockLines::kCounts8>,
                           write_block_lines<BlockLines::kCounts32>,
                           write_block_lines<BlockLines::kOnce>>(lines);
}

}  // namespace subset_sums
