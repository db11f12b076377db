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

template <BlockLines Lines>
void write_block_lines(char*& out, const ThousandsWriter& writer, MarkedSums& sums,
                       const void* counts) {
  constexpr bool kHistogram = Lines != BlockLines::kOnce;
  const int width = detail::line_width(kHistogram, writer.head_size());
  // The block's line in each half: after the count's place a space and the head, or the head;
  // and the line's last byte.
  const __m128i head = _mm_cvtsi64_si128(static_cast<long long>(writer.head()));
  const __m256i line = _mm256_broadcastsi128_si256(
      kHistogram
          ? _mm_or_si128(_mm_bslli_si128(head, 2),
                         _mm_setr_epi8(0, ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '\n'))
          : _mm_or_si128(head, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ' ')));
  __m256i words[kStores], own[kStores], shared[kStores];
  for (int store = 0; store < kStores; ++store) {
    words[store] = load(kLayout.words[kHistogram][width][store]);
    own[store] = load(kLayout.own[kHistogram][width][store]);
    shared[store] = _mm256_shuffle_epi8(line, load(kLayout.shared[kHistogram][width][store]));
  }
  // A key's place in the block: its sum (the key less 2^31) taken as the block takes it.
  const ThousandsWriter::Block& block = writer.block();
  const __m256i flip = _mm256_set1_epi32(static_cast<int>(0x80000000u ^ block.sign));
  const __m256i last = _mm256_set1_epi32(static_cast<int>(block.size - 1));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // The stores a stretch's eight lines reach: fewer for narrow lines.
  const int stores = (kLanes * width + 31) / 32;
  char* p = out;
  bool stopped = false;
  while (!stopped && sums.more()) {
    // The group's cursor held here: the stores through `p` could be to any of its fields.
    const std::uint8_t* const places = sums.places;
    const std::size_t count = sums.count;
    const __m256i key = _mm256_set1_epi32(static_cast<int>(sums.key()));
    const std::size_t first = sums.first;
    std::size_t next = sums.next;
    for (; next < count; next += kLanes) {
      const std::size_t lines = std::min<std::size_t>(count - next, kLanes);
      const __m256i given = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(lines)), lane);
      const __m256i at =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(places + next)));
      const __m256i place = _mm256_sub_epi32(_mm256_xor_si256(_mm256_add_epi32(at, key), flip),
                                             _mm256_set1_epi32(static_cast<int>(block.first)));
      __m256i fit = _mm256_and_si256(given, at_most(place, last));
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
      // The lines up to the first that does not fit (the lanes fit only where given) are
      // written, all of them where none fails.
      const auto written = static_cast<std::size_t>(
          std::countr_one(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(fit)))));
      const auto word = (__m256i)line_words<32>((Lanes<32>::U32)place, (Lanes<32>::U32)n);
      for (int store = 0; store < kStores && store < stores; ++store)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(p + 32 * store),
            _mm256_or_si256(
                _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(word, words[store]), own[store]),
                shared[store]));
      p += written * static_cast<std::size_t>(width);
      if (written != lines) {
        next += written;
        stopped = true;
        break;
      }
    }
    sums.next = std::min(next, count);
  }
  out = p;
}

}  // namespace

BlockLinesWriter block_lines_writer_avx2(BlockLines lines) {
  return detail::writer_of<write_block_lines<BlockLines::kCounts8>,
                           write_block_lines<BlockLines::kCounts32>,
                           write_block_lines<BlockLines::kOnce>>(lines);
}

}  // namespace subset_sums
