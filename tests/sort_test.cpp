// Sorting a piece (by radix or by tally) and merging two tables, against a plain std::map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "entry.hpp"
#include "piece.hpp"
#include "tuning.hpp"

namespace {

using subset_sums::Entry;
using subset_sums::ShiftedSpan;
using subset_sums::Span;
using Table = std::vector<Entry>;

// The entries of `parts` as one ascending list, equal sums combined, the plain way.
Table plainly(const std::vector<ShiftedSpan>& parts) {
  std::map<std::uint64_t, std::uint64_t> counts;
  for (const ShiftedSpan& part : parts)
    for (const Entry* e = part.begin; e != part.end; ++e)
      counts[subset_sums::entry_key(*e + part.shift)] += subset_sums::entry_count(*e);
  Table out;
  for (const auto& [key, count] : counts) out.push_back((key << 32) | count);
  return out;
}

// A sorted table of `size` distinct keys in [lo, lo + spread), counts from 1 to 3.
Table sorted_table(std::mt19937& rng, std::size_t size, std::uint64_t lo, std::uint64_t spread) {
  std::vector<std::uint64_t> keys;
  std::uniform_int_distribution<std::uint64_t> key(lo, lo + spread - 1);
  while (keys.size() < size) {
    keys.push_back(key(rng));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  Table table;
  for (std::uint64_t k : keys) table.push_back((k << 32) | (1 + rng() % 3));
  return table;
}

// A piece as the walks see it: runs of one table shifted apart, each read as its shifted entries
// in [lo, hi] (at most two stretches of the table when the shift wraps some sums past the top).
struct Piece {
  std::vector<ShiftedSpan> parts;
  std::uint64_t lo = subset_sums::kKeyEnd;
  std::uint64_t hi = 0;
};
Piece piece_of(const Table& table, const std::vector<std::int32_t>& deltas, std::uint64_t lo,
               std::uint64_t hi) {
  Piece piece;
  for (std::int32_t delta : deltas) {
    const subset_sums::RotatedRun run(table.data(), table.size(), subset_sums::shift_of(delta));
    const std::size_t from = run.seek(lo);
    const std::size_t to = run.seek(hi + 1);
    Span spans[2];
    run.spans(from, to, spans);
    for (const Span& span : spans) {
      if (span.begin == span.end) continue;
      piece.parts.push_back({span.begin, span.end, run.shift()});
      piece.lo = std::min(piece.lo, subset_sums::entry_key(*span.begin + run.shift()));
      piece.hi = std::max(piece.hi, subset_sums::entry_key(*(span.end - 1) + run.shift()));
    }
  }
  return piece;
}

std::size_t entries(const std::vector<ShiftedSpan>& parts) {
  std::size_t total = 0;
  for (const ShiftedSpan& part : parts) total += static_cast<std::size_t>(part.end - part.begin);
  return total;
}

// The counters are left as the sort before left them: garbage here, which it must not count on.
Table sorted_by_radix(const Piece& piece) {
  Table from(entries(piece.parts) + 1), to(from.size());
  std::vector<std::uint32_t> counters(subset_sums::kSortCounters, 0xDEADBEEF);
  const Span out = subset_sums::sort_piece(piece.parts.data(), piece.parts.size(), piece.lo,
                                           piece.hi, from.data(), to.data(), counters.data());
  return Table(out.begin, out.end);
}

// Tallies the piece with counters and marks as the walks keep them; checks that they are left
// all zero, so that the next piece starts clean.
Table tallied(const Piece& piece) {
  const std::size_t width = static_cast<std::size_t>(piece.hi - piece.lo + 1);
  std::vector<std::uint32_t> counts(width);
  std::vector<std::uint64_t> marks(subset_sums::tally_mark_words(width));
  Table out(entries(piece.parts) + 1);
  const Span result = subset_sums::tally_piece(piece.parts.data(), piece.parts.size(), piece.lo,
                                               width, counts.data(), marks.data(), out.data());
  EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](std::uint32_t c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(marks.begin(), marks.end(), [](std::uint64_t m) { return m == 0; }));
  return Table(result.begin, result.end);
}

// The keys below `bound` that the piece reaches exactly once, by their marks as the walks keep
// them, two marks a key or a byte (`Scratch`); checks that the parts are cut to the entries below
// the bound and that the scratch is left all zero.
template <class Scratch>
std::vector<std::uint64_t> tallied_once(const Piece& piece, std::uint64_t bound) {
  std::vector<std::uint64_t> once(subset_sums::tally_mark_words(bound - piece.lo));
  std::vector<Scratch> scratch(once.size() * (sizeof(Scratch) == 1 ? 64 : 1));
  std::vector<ShiftedSpan> parts = piece.parts;
  subset_sums::tally_once_below(parts.data(), parts.size(), piece.lo, bound, once.data(),
                                scratch.data());
  EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](Scratch s) { return s == 0; }));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ShiftedSpan& part = parts[i];
    EXPECT_EQ(part.begin, piece.parts[i].begin);
    const auto below = [&](Entry e) { return subset_sums::entry_key(e + part.shift) < bound; };
    EXPECT_TRUE(std::all_of(part.begin, part.end, below));
    EXPECT_TRUE(std::none_of(part.end, piece.parts[i].end, below));
  }
  std::vector<std::uint64_t> keys;
  for (std::uint64_t k = 0; k < bound - piece.lo; ++k)
    if (once[k / 64] >> (k % 64) & 1) keys.push_back(piece.lo + k);
  return keys;
}

// The radix sort, and the tallies where a piece spans fewer than `tally_below` keys (a counter
// per key, or the marks of the sums reached once), against the plain map.
void expect_both_sort(const Piece& piece, std::uint64_t tally_below) {
  const Table expected = plainly(piece.parts);
  EXPECT_EQ(sorted_by_radix(piece), expected);
  if (piece.hi - piece.lo < tally_below) {
    EXPECT_EQ(tallied(piece), expected);
    // Over all of the piece, and up to a bound inside it, as a walk's pieces stop.
    for (const std::uint64_t bound : {piece.hi + 1, piece.lo + (piece.hi - piece.lo) / 3 + 1}) {
      std::vector<std::uint64_t> once;
      for (Entry e : expected)
        if (subset_sums::entry_count(e) == 1 && subset_sums::entry_key(e) < bound)
          once.push_back(subset_sums::entry_key(e));
      EXPECT_EQ(tallied_once<std::uint64_t>(piece, bound), once);
      // The bytes read out in AVX2's registers where the CPU has them, and without.
      for (const bool avx2 : {false, true})
        if (subset_sums::use_avx2_tallies(avx2)) {
          SCOPED_TRACE(avx2 ? "bytes read out by AVX2" : "bytes read out portably");
          EXPECT_EQ(tallied_once<std::uint8_t>(piece, bound), once);
        }
    }
  }
}

struct Shape {
  const char* what;
  std::size_t size;                  // entries of the table
  std::uint64_t spread;              // of its keys, from 0
  std::vector<std::int32_t> deltas;  // a run per delta
  std::uint64_t lo, hi;              // the piece's keys
};

std::vector<Shape> shapes() {
  const std::uint64_t top = subset_sums::kKeyEnd - 1;
  return {
      // Every run the same table: each key in every run, counts adding up.
      {"equal keys in every run", 40, 64, {0, 0, 0, 0, 0}, 0, top},
      // More entries a key than a byte of state has bits, beside keys of one run alone.
      {"ten runs alike, one apart", 100, 1000, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5000}, 0, top},
      {"runs one key apart", 50, 60, {0, 1, 2, 3}, 0, top},
      // Spreads from within one radix digit to all 32 bits: from one pass to every pass.
      {"a spread of one key", 1, 1, {0, 0, 0}, 0, top},
      {"a spread within a byte", 30, 200, {0, 7, 13}, 0, top},
      {"a spread of two bytes", 200, 60000, {0, 1000, -1000}, 0, top},
      {"a spread of three bytes", 300, 1u << 23, {0, 1 << 20, 3 << 20}, 0, top},
      {"a spread of four bytes", 300, top + 1, {0, 1 << 30, -(1 << 29), 12345}, 0, top},
      // A run shifted so that its greatest sums wrap past the top and come first.
      {"runs that wrap", 100, 1000, {0, -500, -999, -1}, 0, top},
      {"wrapped runs, a piece across the wrap", 100, 1000, {-500, -250}, 0, 600},
      // A piece that takes one entry of most runs.
      {"one-entry parts", 64, 6400, {0, 13, 26, 39, 52, 65, 78, 91}, 1000, 1099},
      {"a piece of the top keys", 80, 100, {0, -1, -50}, top - 30, top},
  };
}

TEST(SortPiece, RadixAndTallyMatchAPlainMap) {
  std::mt19937 rng(7);
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.what);
    const Table table = sorted_table(rng, shape.size, 0, shape.spread);
    const Piece piece = piece_of(table, shape.deltas, shape.lo, shape.hi);
    ASSERT_FALSE(piece.parts.empty());
    expect_both_sort(piece, 1u << 24);
  }
}

TEST(SortPiece, RandomPiecesMatchAPlainMap) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t spread = std::uint64_t{1} << (1 + rng() % 32);
    const std::size_t size = 1 + rng() % std::min<std::uint64_t>(spread, 300);
    const Table table = sorted_table(rng, size, 0, spread);
    std::vector<std::int32_t> deltas(1 + rng() % 9);
    for (auto& d : deltas)
      d = static_cast<std::int32_t>(rng() % 2 ? rng() : rng() % (2 * spread) - spread);
    const std::uint64_t lo = rng() % 2 ? 0 : rng();
    const std::uint64_t hi =
        std::min<std::uint64_t>(lo + (rng() % 2 ? spread : rng()), subset_sums::kKeyEnd - 1);
    const Piece piece = piece_of(table, deltas, lo, hi);
    if (piece.parts.empty()) continue;
    SCOPED_TRACE(testing::Message() << "round " << round);
    expect_both_sort(piece, 1u << 20);
    // The first failing round is enough to read.
    if (HasFailure()) return;
  }
}

// The merge, below and above the size from which it is cut in two, with shifts that bring equal
// keys together at the cut, at the ends and throughout.
TEST(Merge, MatchesAPlainMap) {
  std::mt19937 rng(3);
  const std::size_t cutoff = subset_sums::kSmallestSplitMerge;
  const std::vector<std::size_t> sizes = {1, 2, cutoff - 1, cutoff, cutoff + 1, 5 * cutoff};
  for (std::size_t a_size : sizes)
    for (std::size_t b_size : sizes)
      for (std::uint64_t spread : {std::uint64_t{600}, std::uint64_t{1} << 31}) {
        if (a_size > spread || b_size > spread) continue;
        const Table a = sorted_table(rng, a_size, 0, spread);
        Table b = sorted_table(rng, b_size, 0, spread);
        for (std::int32_t delta : {0, 1, -1, 17}) {
          SCOPED_TRACE(testing::Message() << a_size << " and " << b_size << " entries over "
                                          << spread << " keys, shifted by " << delta);
          // No sum of b may wrap once shifted: take off the ones that would.
          Table shifted_b;
          for (Entry e : b) {
            const std::int64_t key = static_cast<std::int64_t>(subset_sums::entry_key(e)) + delta;
            if (key >= 0 && key < static_cast<std::int64_t>(subset_sums::kKeyEnd))
              shifted_b.push_back(e);
          }
          const Entry shift = subset_sums::shift_of(delta);
          Table out(a.size() + shifted_b.size());
          Entry* const end = subset_sums::merge(
              {a.data(), a.data() + a.size()},
              {shifted_b.data(), shifted_b.data() + shifted_b.size()}, shift, out.data());
          const std::vector<ShiftedSpan> parts = {
              {a.data(), a.data() + a.size(), 0},
              {shifted_b.data(), shifted_b.data() + shifted_b.size(), shift}};
          EXPECT_EQ(Table(out.data(), end), plainly(parts));
        }
      }
}

}  // namespace
