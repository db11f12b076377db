// Putting a piece of the histogram in order: the sorted parts of several shifted runs made into
// one ascending list, equal sums combined.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry.hpp"
#include "tuning.hpp"

namespace subset_sums {

// A stretch of a sorted table with `shift` added to every entry; still sorted once shifted.
struct ShiftedSpan {
  const Entry* begin;
  const Entry* end;
  Entry shift;
};

// Counters a radix sort of 32-bit keys needs: a row of digits per pass, and the positions.
inline constexpr std::size_t kSortCounters = (std::size_t{32 + kDigitBits - 1} / kDigitBits + 1)
                                             << kDigitBits;

// Sorts the entries of `parts`, whose keys lie in [lo, hi], combining equal sums: they are
// gathered into `from` and sorted by radix with `to` as scratch, each as large as all the
// entries, and `counters` (kSortCounters of them, in any state) for the digits. Returns the
// result, in one of the two.
Span sort_piece(const ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                std::uint64_t hi, Entry* from, Entry* to, std::uint32_t* counters);

// The same for keys in [lo, lo + width), without sorting: each entry's count is added at its
// key's place in `counts` (width of them) and the key marked in `marks` (a bit per key, 64 to
// a word), then the marked keys are read out in order into `out`, as large as all the entries.
// `counts` and `marks` must be all zero, and are left so. Returns the result.
Span tally_piece(const ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                 std::size_t width, std::uint32_t* counts, std::uint64_t* marks, Entry* out);

// The first half of tally_piece for the entries of each part whose keys lie below `bound` (at most
// the tally's width above `lo`), the parts being sorted and their keys `lo` or above: each
// entry's count added at its key's place in `counts` and the key marked in `marks`, left to be
// read out; each part is cut to those, so that the search for where a piece ends is the tally's
// own pass. Byte counters are for pieces whose counts all fit in one: their marks are read from
// them after, not set an entry.
void tally_counts_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                        std::uint64_t bound, std::uint32_t* counts, std::uint64_t* marks);
void tally_counts_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                        std::uint64_t bound, std::uint8_t* counts, std::uint64_t* marks);

// Marks, in `once` (a bit per key of [lo, bound), 64 to a word), the keys that the entries of
// `parts` (keys `lo` or above) below `bound` reach exactly once: by one entry, of count 1; each
// part is cut to those entries, as tally_counts_below() cuts it. Two ways, for keys far apart and
// close together: `twice` a word of scratch for each of `once`, both all zero and `twice` left so
// (two words of marks read and written an entry); or `reached` a byte of scratch for each key the
// words of `once` cover, all zero and left so (a byte an entry, each key's read out after).
void tally_once_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                      std::uint64_t bound, std::uint64_t* once, std::uint64_t* twice);
void tally_once_below(ShiftedSpan* parts, std::size_t part_count, std::uint64_t lo,
                      std::uint64_t bound, std::uint64_t* once, std::uint8_t* reached);

// Whether the tallies of bytes above read them out in AVX2's registers, which they do where the
// CPU has it; returns false, changing nothing, where it has not. For the tests and the portable
// path, before any walk.
bool use_avx2_tallies(bool on);

// Words of marks that a tally of `width` keys needs.
constexpr std::size_t tally_mark_words(std::size_t width) { return (width + 63) / 64; }

}  // namespace subset_sums
