// The block lines eight at a time in 256-bit registers (AVX2): each line's word of four bytes in
// a lane; each half of a register of output takes the words of the four lines it reaches across
// the lanes, then its bytes from those words and from the block's line by two shuffles.
#include <immintrin.h>

#include <bit>

#include "block_lines.hpp"
#include "sums_vector.hpp"

namespace subset_sums {

BlockLinesWriter block_lines_writer_avx2(BlockLines lines);

namespace {

constexpr int kLanes = 8;
constexpr int kStores = 4;  // 8 lines of at most 14 bytes

// For each kind of line and width, and each register of a stretch's output: the lines whose
// words each half takes (the first it reaches and the three after it: 16 bytes reach at most
// four lines of five bytes or more), which byte of those words each byte is, and which byte of
// the block's line, 0x80 where the other shuffle gives it. Bytes past the eighth line are left
// as they come: the lines after them write over them.
struct Layout {
  std::uint32_t words[2][detail::kMostLineWidth + 1][kStores][8];
  std::uint8_t own[2][detail::kMostLineWidth + 1][kStores][32];
  std::uint8_t shared[2][detail::kMostLineWidth + 1][kStores][32];
  constexpr Layout() : words(), own(), shared() {
    for (int histogram = 0; histogram < 2; ++histogram)
      for (int width = 5; width <= detail::kMostLineWidth; ++width)
        for (int store = 0; store < kStores; ++store)
          for (int half = 0; half < 2; ++half) {
            const int start = 32 * store + 16 * half;
            const int lead = start / width < kLanes - 4 ? start / width : kLanes - 4;
            for (int q = 0; q < 4; ++q)
              words[histogram][width][store][4 * half + q] = static_cast<std::uint32_t>(lead + q);
            for (int t = 0; t < 16; ++t) {
              const int at = start + t;
              const int line = at / width;
              const int offset = at % width;
              const int own_byte = detail::own_byte(histogram != 0, width, offset);
              own[histogram][width][store][16 * half + t] = static_cast<std::uint8_t>(
                  own_byte >= 0 && line < kLanes ? 4 * (line - lead) + own_byte : 0x80);
              shared[histogram][width][store][16 * half + t] = static_cast<std::uint8_t>(
                  own_byte < 0 ? detail::shared_byte(width, offset) : 0x80);
            }
          }
  }
};
constexpr Layout kLayout{};

__m256i load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// Lanes where a <= b, unsigned.
__m256i at_most(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(_mm256_min_epu32(a, b), a); }

// What a block gives each of its lines: the bytes of its line, for each register of a stretch's
// output, and what takes a key to its place in the block, its sum (the key less 2^31) taken as
// the block takes it. A value, held in registers by the loop that takes it: the stores of the
// lines could be to the writer.
template <int Stores>
struct Block {
  __m256i shared[Stores];
  __m256i flip, first, last;
};
template <int Stores>
Block<Stores> block_of(bool histogram, int width, const ThousandsWriter& writer) {
  // The block's line in each half: after the count's place a space and the head, or the head;
  // and the line's last byte.
  const __m128i head = _mm_cvtsi64_si128(static_cast<long long>(writer.head()));
  const __m256i line = _mm256_broadcastsi128_si256(
      histogram
          ? _mm_or_si128(_mm_bslli_si128(head, 2),
                         _mm_setr_epi8(0, ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\n'))
          : _mm_or_si128(head, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ' ')));
  Block<Stores> block;
  for (int store = 0; store < Stores; ++store)
    block.shared[store] = _mm256_shuffle_epi8(line, load(kLayout.shared[histogram][width][store]));
  const ThousandsWriter::Block& b = writer.block();
  block.flip = _mm256_set1_epi32(static_cast<int>(0x80000000u ^ b.sign));
  block.first = _mm256_set1_epi32(static_cast<int>(b.first));
  block.last = _mm256_set1_epi32(static_cast<int>(b.size - 1));
  return block;
}

// The lines of blocks as wide as the writer's, `width` bytes each, whose stretch of eight
// reaches `Stores` registers of output.
template <BlockLines Lines, int Stores>
void write_stretches(int width, char*& out, char* end, ThousandsWriter& writer, MarkedSums& sums,
                     const void* counts) {
  constexpr bool kHistogram = Lines != BlockLines::kOnce;
  __m256i words[Stores], own[Stores];
  for (int store = 0; store < Stores; ++store) {
    words[store] = load(kLayout.words[kHistogram][width][store]);
    own[store] = load(kLayout.own[kHistogram][width][store]);
  }
  Block<Stores> block = block_of<Stores>(kHistogram, width, writer);
  char* p = out;
  bool stopped = false;
  while (!stopped && sums.more()) {
    // The group's cursor held here: the stores through `p` could be to any of its fields.
    const std::uint8_t* const places = sums.places;
    const std::size_t count = sums.count;
    const std::uint32_t group_key = sums.key();
    const __m256i key = _mm256_set1_epi32(static_cast<int>(group_key));
    const std::size_t first = sums.first;
    std::size_t next = sums.next;
    while (next < count) {
      // The lanes past the group's places are left out by the count of lines written.
      const std::size_t lines = std::min<std::size_t>(count - next, kLanes);
      const __m256i at =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(places + next)));
      const __m256i place =
          _mm256_sub_epi32(_mm256_xor_si256(_mm256_add_epi32(at, key), block.flip), block.first);
      __m256i fit = at_most(place, block.last);
      __m256i n = _mm256_setzero_si256();
      if constexpr (kHistogram) {
        if constexpr (Lines == BlockLines::kCounts8) {
          // Eight byte counters in a word, loaded one by one (a gather is slower), the lanes
          // past the group's places the counter of its first key.
          const auto* group = static_cast<const std::uint8_t*>(counts) + 64 * first;
          const std::uint8_t* at_place = places + next;
          std::uint64_t picked = 0;
          for (std::size_t k = 0; k < kLanes; ++k)
            picked |= std::uint64_t{group[at_place[k]]} << (8 * k);
          n = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(picked)));
        } else {
          const auto* base =
              reinterpret_cast<const int*>(static_cast<const std::uint32_t*>(counts) + 64 * first);
          n = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, at, fit, 4);
        }
        fit = _mm256_and_si256(fit, at_most(n, _mm256_set1_epi32(9)));
      }
      // The lines up to the first that does not fit are written, all of them where none fails:
      // the lanes that fail and the first past the group's places as bits, of which the lowest
      // is never missing, so that no branch waits on the lanes.
      const auto fails = ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(fit)));
      const auto written = static_cast<std::size_t>(std::countr_zero(fails | 1u << lines));
      const auto word = (__m256i)line_words<32>((Lanes<32>::U32)place, (Lanes<32>::U32)n);
      for (int store = 0; store < Stores; ++store)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(p + 32 * store),
            _mm256_or_si256(
                _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(word, words[store]), own[store]),
                block.shared[store]));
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
      block = block_of<Stores>(kHistogram, width, writer);
    }
    sums.next = std::min(next, count);
  }
  out = p;
}

// The stores a stretch's eight lines reach: fewer for narrow lines.
template <BlockLines Lines>
void write_block_lines(char*& out, char* end, ThousandsWriter& writer, MarkedSums& sums,
                       const void* counts) {
  const int width = detail::line_width(Lines != BlockLines::kOnce, writer.head_size());
  switch ((kLanes * width + 31) / 32) {
    case 2:
      return write_stretches<Lines, 2>(width, out, end, writer, sums, counts);
    case 3:
      return write_stretches<Lines, 3>(width, out, end, writer, sums, counts);
    default:
      return write_stretches<Lines, 4>(width, out, end, writer, sums, counts);
  }
}

}  // namespace

BlockLinesWriter block_lines_writer_avx2(BlockLines lines) {
  return detail::writer_of<write_block_lines<BlockLines::kCounts8>,
                           write_block_lines<BlockLines::kCounts32>,
                           write_block_lines<BlockLines::kOnce>>(lines);
}

}  // namespace subset_sums
