// Sorting a piece by radix, or tallying it when its keys lie close together.
#include "piece.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <span>
#include <utility>

#include "tuning.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// On x86-64 the bytes of a tally are read out 32 at a time where the CPU has AVX2, in functions
// built for it here and called only there.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SUBSET_SUMS_TALLY_AVX2 1
#endif

namespace subset_sums {
namespace {

constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
constexpr int kMostPasses = (32 + kDigitBits - 1) / kDigitBits;
static_assert(kSortCounters == (kMostPasses + 1) * kDigits);

// Asks for the line kPieceReadAheadBytes past `e`, which may be past its table: a prefetch never
// faults, and the address is worked out as a number, not a pointer past the end. Always inlined:
// GCC takes a function that only prefetches for one without effects, and drops its calls.
[[gnu::always_inline]] inline void read_ahead([[maybe_unused]] const Entry* e) {
#if defined(__GNUC__)
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(e) + kPieceReadAheadBytes));
#endif
}

// Combines neighbours with equal sums in [begin, end), in place; returns the new end.
Entry* combine_equal(Entry* begin, Entry* end) {
  if (begin == end) return end;
  Entry* last = begin;
  for (const Entry* e = begin + 1; e != end; ++e) {
    if (entry_key(*e) == entry_key(*last)) {
      *last += entry_count(*e);
    } else {
      *++last = *e;
    }
  }
  return last + 1;
}

// The parts are sorted, but there may be many of them: pairwise merges would go over the piece
// once per halving of their number. A radix sort of the keys less the smallest goes over it once
// per digit of the keys' spread, and the digits are counted as the parts are gathered. The
// counters are the walk's, not the stack's: a thread that sorted once would keep their pages.
template <int Passes>
Span radix_sort(const ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo, Entry* from,
                Entry* to, std::uint32_t* counters) {
  std::fill(counters, counters + Passes * kDigits, std::uint32_t{0});
  Entry* out = from;
  for (const ShiftedSpan& part : std::span(parts, part_count)) {
    const Entry shift = part.shift;
    const auto gather = [&](Entry e) {
      const Entry x = e + shift;
      const std::uint64_t offset = entry_key(x) - lo;
      for (int pass = 0; pass < Passes; ++pass)
        ++counters[pass * kDigits + ((offset >> (pass * kDigitBits)) & (kDigits - 1))];
      *out++ = x;
    };
    const Entry* e = part.begin;
    for (; part.end - e >= 8; e += 8) {
      read_ahead(e);
      for (int i = 0; i < 8; ++i) gather(e[i]);
    }
    for (; e != part.end; ++e) gather(*e);
  }
  const std::size_t count = static_cast<std::size_t>(out - from);
  std::uint32_t* const at = counters + Passes * kDigits;
  for (int pass = 0; pass < Passes; ++pass) {
    std::uint32_t total = 0;
    for (std::size_t d = 0; d < kDigits; ++d) {
      at[d] = total;
      total += counters[pass * kDigits + d];
    }
    const int shift = pass * kDigitBits;
    for (const Entry* e = from; e != from + count; ++e)
      to[at[((entry_key(*e) - lo) >> shift) & (kDigits - 1)]++] = *e;
    std::swap(from, to);
  }
  return {from, combine_equal(from, from + count)};
}

template <int... Passes>
Span radix_sort_in(int passes, std::integer_sequence<int, Passes...>, const ShiftedSpan* parts,
                   std::size_t part_count, std::uint64_t lo, Entry* from, Entry* to,
                   std::uint32_t* counters) {
  Span result{from, from};
  ((passes == Passes
        ? (result = radix_sort<Passes + 1>(parts, part_count, lo, from, to, counters), 0)
        : 0),
   ...);
  return result;
}

// The tallies below are handed entries whose keys are their places in the counters, marks or
// state: the walks' keys less the tally's first (for_each_entry).

// Adds the entry to the tally.
template <class Count>
inline void tally(Entry x, Count* counts, std::uint64_t* marks) {
  const std::uint64_t k = entry_key(x);
  counts[k] = static_cast<Count>(counts[k] + entry_count(x));
  marks[k / 64] |= std::uint64_t{1} << (k % 64);
}

// Adds the entry to the keys seen, and to those seen before or with a count other than 1.
inline void tally_once(Entry x, std::uint64_t* seen, std::uint64_t* twice) {
  const std::uint64_t k = entry_key(x);
  const std::uint64_t bit = std::uint64_t{1} << (k % 64);
  const std::uint64_t not_one = std::uint64_t{0} - (entry_count(x) != 1);
  const std::uint64_t s = seen[k / 64];
  twice[k / 64] |= (s | not_one) & bit;
  seen[k / 64] = s | bit;
}

// Adds the entry to the key's state, 0 where it is not reached: the state before, with 1 for a
// count other than 1, moved up a bit, and 1. The state is 1 only where one entry of count 1 has
// reached the key: every entry leaves it odd, and an odd state moved up is never 0.
inline void tally_once(Entry x, std::uint8_t* reached) {
  const std::uint64_t k = entry_key(x);
  const unsigned before = reached[k] | static_cast<unsigned>(entry_count(x) != 1);
  reached[k] = static_cast<std::uint8_t>(before << 1 | 1);
}

// The marks of the bytes of bytes[0, 64) that are `value`.
inline std::uint64_t bytes_equal(const std::uint8_t* bytes, std::uint8_t value) {
  std::uint64_t m = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  for (int quarter = 0; quarter < 4; ++quarter) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * quarter));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    m |= std::uint64_t{bits} << (16 * quarter);
  }
#else
  for (int k = 0; k < 64; ++k) m |= std::uint64_t{bytes[k] == value} << k;
#endif
  return m;
}

// The marks of the bytes of bytes[0, 64 * words) that are `value`, or with kOthers that are not,
// into marks[0, words); with kClear the bytes are left 0.
template <bool kOthers, bool kClear>
void marks_of_bytes(std::uint8_t* bytes, std::size_t words, std::uint8_t value,
                    std::uint64_t* marks) {
  for (std::size_t word = 0; word < words; ++word) {
    const std::uint64_t m = bytes_equal(bytes + 64 * word, value);
    marks[word] = kOthers ? ~m : m;
    if (kClear) std::fill_n(bytes + 64 * word, 64, std::uint8_t{0});
  }
}

#if defined(SUBSET_SUMS_TALLY_AVX2)
template <bool kOthers, bool kClear>
__attribute__((target("avx2"))) void marks_of_bytes_avx2(std::uint8_t* bytes, std::size_t words,
                                                         std::uint8_t value, std::uint64_t* marks) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(value));
  for (std::size_t word = 0; word < words; ++word) {
    auto* const at = reinterpret_cast<__m256i*>(bytes + 64 * word);
    const auto low = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at), wanted)));
    const auto high = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), wanted)));
    const std::uint64_t m = low | std::uint64_t{high} << 32;
    marks[word] = kOthers ? ~m : m;
    if (kClear) {
      _mm256_storeu_si256(at, _mm256_setzero_si256());
      _mm256_storeu_si256(at + 1, _mm256_setzero_si256());
    }
  }
}

bool cpu_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Whether the tallies' bytes are read out by AVX2. Set at start and by use_avx2_tallies(), which
// the tests and the choice of a vector path call before any walk; relaxed: either way reads the
// same marks.
std::atomic<bool> avx2_tallies{cpu_has_avx2()};
#endif

// The marks of a tally's bytes, as marks_of_bytes() reads them, 32 bytes at a time where the CPU
// has AVX2 and they are not turned off.
template <bool kOthers, bool kClear>
void read_bytes(std::uint8_t* bytes, std::size_t words, std::uint8_t value, std::uint64_t* marks) {
#if defined(SUBSET_SUMS_TALLY_AVX2)
  if (avx2_tallies.load(std::memory_order_relaxed))
    return marks_of_bytes_avx2<kOthers, kClear>(bytes, words, value, marks);
#endif
  marks_of_bytes<kOthers, kClear>(bytes, words, value, marks);
}

// The shift that moves an entry of the part as the part's shift does and takes `lo` off its key:
// every key of the parts a tally is handed is `lo` or above.
inline Entry shift_from(const ShiftedSpan& part, std::uint64_t lo) {
  return part.shift - (Entry{lo} << 32);
}

// Calls add(entry) for every entry of the parts, shifted, with its key taken from `lo`.
template <class Add>
inline void for_each_entry(const ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                           Add add) {
  for (const ShiftedSpan& part : std::span(parts, part_count)) {
    // Neighbours in a part mostly share a word of marks, and each mark waits for the one before
    // in that word: four quarters of the part stepped in turn keep four of those going at once.
    const Entry shift = shift_from(part, lo);
    const std::size_t quarter = static_cast<std::size_t>(part.end - part.begin) / 4;
    const Entry* a = part.begin;
    const auto step = [&] {
      add(a[0] + shift);
      add(a[quarter] + shift);
      add(a[2 * quarter] + shift);
      add(a[3 * quarter] + shift);
      ++a;
    };
    const Entry* const stop = a + quarter;
    while (stop - a >= 8) {
      for (std::size_t q = 0; q < 4; ++q) read_ahead(a + q * quarter);
      for (int i = 0; i < 8; ++i) step();
    }
    while (a != stop) step();
    for (const Entry* e = part.begin + 4 * quarter; e != part.end; ++e) add(*e + shift);
  }
}

// Calls add(entry) for the entries of each part, shifted and with their keys taken from `lo`,
// whose keys lie below `bound`, and cuts the part to them.
template <class Add>
inline void for_each_entry_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                                 std::uint64_t bound, Add add) {
  bound -= lo;
  for (ShiftedSpan& part : std::span(parts, part_count)) {
    if (part.begin == part.end) continue;
    const Entry shift = shift_from(part, lo);
    if (entry_key(*(part.end - 1) + shift) < bound) {
      for_each_entry(&part, 1, lo, add);
      continue;
    }
    // Eight at a time while the eighth is below the bound, then one at a time: the last entry
    // is not below it, so the search ends inside the part.
    const Entry* e = part.begin;
    while (part.end - e > 8 && entry_key(e[7] + shift) < bound) {
      read_ahead(e);
      for (int i = 0; i < 8; ++i) add(e[i] + shift);
      e += 8;
    }
    for (; entry_key(*e + shift) < bound; ++e) add(*e + shift);
    part.end = e;
  }
}

}  // namespace

Span sort_piece(const ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                std::uint64_t hi, Entry* from, Entry* to, std::uint32_t* counters) {
  // One pass for a spread of one key as for a spread of one digit: the gather still copies.
  const int passes =
      std::max((static_cast<int>(std::bit_width(hi - lo)) + kDigitBits - 1) / kDigitBits, 1);
  return radix_sort_in(passes - 1, std::make_integer_sequence<int, kMostPasses>(), parts,
                       part_count, lo, from, to, counters);
}

Span tally_piece(const ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                 std::size_t width, std::uint32_t* counts, std::uint64_t* marks, Entry* out) {
  for_each_entry(parts, part_count, lo, [&](Entry x) { tally(x, counts, marks); });
  Entry* o = out;
  for (std::size_t word = 0; word < tally_mark_words(width); ++word) {
    std::uint64_t m = marks[word];
    if (m == 0) continue;
    marks[word] = 0;
    std::uint32_t* const c = counts + 64 * word;
    const Entry base = (lo + 64 * word) << 32;
    do {
      const int bit = std::countr_zero(m);
      m &= m - 1;
      *o++ = base + (static_cast<Entry>(bit) << 32) + c[bit];
      c[bit] = 0;
    } while (m != 0);
  }
  return {out, o};
}

void tally_counts_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                        std::uint64_t bound, std::uint32_t* counts, std::uint64_t* marks) {
  for_each_entry_below(parts, part_count, lo, bound, [&](Entry x) { tally(x, counts, marks); });
}

// The byte counters alone, a load and a store an entry, and then the marks from them: every count
// fits in a byte, so none of the keys reached has a counter of 0.
void tally_counts_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                        std::uint64_t bound, std::uint8_t* counts, std::uint64_t* marks) {
  for_each_entry_below(parts, part_count, lo, bound, [&](Entry x) {
    const std::uint64_t k = entry_key(x);
    counts[k] = static_cast<std::uint8_t>(counts[k] + entry_count(x));
  });
  read_bytes<true, false>(counts, tally_mark_words(bound - lo), 0, marks);
}

void tally_once_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                      std::uint64_t bound, std::uint64_t* once, std::uint64_t* twice) {
  for_each_entry_below(parts, part_count, lo, bound, [&](Entry x) { tally_once(x, once, twice); });
  for (std::size_t word = 0; word < tally_mark_words(bound - lo); ++word) {
    once[word] &= ~twice[word];
    twice[word] = 0;
  }
}

void tally_once_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                      std::uint64_t bound, std::uint64_t* once, std::uint8_t* reached) {
  for_each_entry_below(parts, part_count, lo, bound, [&](Entry x) { tally_once(x, reached); });
  read_bytes<false, true>(reached, tally_mark_words(bound - lo), 1, once);
}

bool use_avx2_tallies([[maybe_unused]] bool on) {
#if defined(SUBSET_SUMS_TALLY_AVX2)
  if (on && !cpu_has_avx2()) return false;
  avx2_tallies.store(on, std::memory_order_relaxed);
  return true;
#else
  return !on;
#endif
}

}  // namespace subset_sums
