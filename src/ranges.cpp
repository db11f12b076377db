// Sampling the runs for the bounds of the ranges, and walking a range piece by piece.
#include "ranges.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "pool.hpp"
#include "tuning.hpp"
#include "wrap.hpp"

namespace subset_sums {
namespace {

// Keys sampled from each run per range: enough that the ranges come out even.
constexpr std::size_t kSamplesPerRange = 16;

// The piece's parts are sorted runs, but there may be many of them: pairwise merges would go
// over the piece once per halving of their number. A radix sort of the keys less the smallest
// goes over it once per byte of the keys' spread, two bytes for a piece of random sums.
constexpr int kDigitBits = 8;
constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;

// Sorts the `count` entries at `from` by key, stably, using `to` (as large) as scratch; returns
// the one of the two that holds the result. `parts` are the sorted stretches `from` is made of.
Entry* sort_piece(Entry* from, Entry* to, std::size_t count, const Span* parts,
                  std::size_t part_count) {
  if (part_count < 2) return from;
  std::uint64_t lo = kKeyEnd;
  std::uint64_t hi = 0;
  for (const Span& part : std::span(parts, part_count)) {
    lo = std::min(lo, entry_key(*part.begin));
    hi = std::max(hi, entry_key(*(part.end - 1)));
  }
  const int passes = (std::bit_width(hi - lo) + kDigitBits - 1) / kDigitBits;
  // Every pass's counts in one read of the piece.
  std::uint32_t counts[4][kDigits] = {};
  for (const Entry* e = from; e != from + count; ++e) {
    const std::uint64_t offset = entry_key(*e) - lo;
    for (int pass = 0; pass < passes; ++pass)
      ++counts[pass][(offset >> (pass * kDigitBits)) & (kDigits - 1)];
  }
  for (int pass = 0; pass < passes; ++pass) {
    std::uint32_t at[kDigits];
    std::uint32_t total = 0;
    for (std::size_t d = 0; d < kDigits; ++d) {
      at[d] = total;
      total += counts[pass][d];
    }
    const int shift = pass * kDigitBits;
    for (const Entry* e = from; e != from + count; ++e)
      to[at[((entry_key(*e) - lo) >> shift) & (kDigits - 1)]++] = *e;
    std::swap(from, to);
  }
  return from;
}

}  // namespace

Ranges::Ranges(const Input& input, const StoredTable& table, std::size_t range_entries,
               std::size_t piece_entries, std::size_t walks)
    : table_(table) {
  // Each subset of the values left out contributes the stored table shifted by its sum.
  deltas_.reserve(std::size_t{1} << (input.n - table.levels()));
  deltas_.push_back(0);
  for (std::int32_t level = table.levels() + 1; level <= input.n; ++level) {
    const std::size_t half = deltas_.size();
    for (std::size_t i = 0; i < half; ++i)
      deltas_.push_back(wrapping_add(deltas_[i], input.A[level]));
  }
  runs_.reserve(deltas_.size());

  // The bounds are sampled keys, spaced evenly through all the samples in order. A range then
  // holds at most ceil(samples / ranges) + runs samples (one key is sampled at most once per run),
  // and each run adds less than one stride beyond its samples at either end.
  //
  // Sizes: runs * capacity is 2^n, at most 2^29, and no range or piece is asked to hold more, so
  // every size below fits in 32 bits except the bound on a range's entries, taken in 64.
  const std::size_t runs = deltas_.size();
  const std::size_t capacity = std::size_t{1} << table.levels();
  const std::size_t entries = runs * capacity;
  range_entries = std::clamp<std::size_t>(range_entries, 1, entries);
  const std::size_t ranges = histogram_ranges(input.n, range_entries);
  sample_stride_ = std::max<std::size_t>(range_entries / kSamplesPerRange, 1);
  const std::size_t most_samples = runs * ((capacity + sample_stride_ - 1) / sample_stride_);
  bounds_.assign(ranges + 1, 0);
  bounds_.back() = kKeyEnd;
  most_entries_ = static_cast<std::size_t>(std::min<std::uint64_t>(
      entries,
      std::uint64_t{sample_stride_} * ((most_samples + ranges - 1) / ranges + 2 * runs + 2)));

  // A piece holds at least one entry of every run, so that each piece moves every walk on.
  piece_entries_ = std::clamp(piece_entries, runs, entries);
  walks_.resize(std::max<std::size_t>(walks, 1));
  for (Walk& w : walks_) {
    w.positions = Padded<std::size_t>(3 * runs);
    w.at = w.positions.get();
    w.end = w.at + runs;
    w.cut = w.end + runs;
    w.parts = Padded<Span>(runs);
    w.work = Padded<Entry>(runs > 1 ? 2 * piece_entries_ : 0);
  }
}

void Ranges::cut(Pool& pool) {
  runs_.clear();
  for (std::int32_t delta : deltas_)
    runs_.emplace_back(table_.data(), table_.size(), shift_of(delta));

  // A run's greatest entry is its last; the greatest sum is the greatest of those, and its count
  // adds up over the runs that end with it.
  std::uint64_t greatest = 0;
  reference_count_ = 0;
  for (const RotatedRun& run : runs_) {
    const Entry last = run.last();
    if (entry_key(last) > greatest) reference_count_ = 0;
    if (entry_key(last) >= greatest) {
      greatest = entry_key(last);
      reference_count_ += entry_count(last);
    }
  }

  if (count() == 1) return;
  const std::size_t per_run = (table_.size() + sample_stride_ - 1) / sample_stride_;
  std::vector<std::uint64_t> samples(runs_.size() * per_run);
  pool.parallel_for(runs_.size(), [&](std::size_t r) {
    for (std::size_t i = 0; i < per_run; ++i)
      samples[r * per_run + i] = runs_[r].key_at(i * sample_stride_);
  });
  std::sort(samples.begin(), samples.end());
  // In 64 bits: ranges times samples passes 2^32 at n = 17 with ranges of one entry.
  for (std::size_t r = 1; r < count(); ++r)
    bounds_[r] = samples[static_cast<std::size_t>(std::uint64_t{r} * samples.size() / count())];
}

void Ranges::start(std::size_t range, Walk& w) const {
  const std::uint64_t lo = bounds_[range];
  const std::uint64_t hi = bounds_[range + 1];
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    w.at[r] = lo < hi ? runs_[r].seek(lo) : 0;
    w.end[r] = lo < hi ? runs_[r].seek(hi) : 0;
  }
}

bool Ranges::next_piece(Walk& w, Piece& piece) const {
  std::size_t active = 0;
  std::size_t left = 0;
  std::size_t last_active = 0;
  for (std::size_t r = 0; r < runs_.size(); ++r)
    if (w.at[r] < w.end[r]) {
      ++active;
      left += w.end[r] - w.at[r];
      last_active = r;
    }
  if (active == 0) return false;
  if (active == 1) {  // nothing to merge: read the run where it is
    const RotatedRun& run = runs_[last_active];
    run.spans(w.at[last_active], w.end[last_active], piece.spans);
    piece.shift = run.shift();
    w.at[last_active] = w.end[last_active];
    return true;
  }

  // The piece ends below the smallest key found `step` entries into a run: no run then has more
  // than `step` entries in it, and the run with that key has exactly `step`.
  if (left <= piece_entries_) {
    std::copy(w.end, w.end + runs_.size(), w.cut);
  } else {
    const std::size_t step = piece_entries_ / active;
    std::uint64_t key = kKeyEnd;
    for (std::size_t r = 0; r < runs_.size(); ++r)
      if (w.end[r] - w.at[r] > step) key = std::min(key, runs_[r].key_at(w.at[r] + step));
    for (std::size_t r = 0; r < runs_.size(); ++r)
      w.cut[r] = runs_[r].seek(key, w.at[r], std::min(w.end[r], w.at[r] + step));
  }

  // The parts, shifted, side by side in the first list.
  Entry* const from = w.work.get();
  Entry* const to = from + piece_entries_;
  Entry* out = from;
  w.part_count = 0;
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    if (w.cut[r] == w.at[r]) continue;
    Span spans[2];
    runs_[r].spans(w.at[r], w.cut[r], spans);
    const Entry shift = runs_[r].shift();
    Entry* const begin = out;
    for (const Span& span : spans)
      out = std::transform(span.begin, span.end, out, [shift](Entry e) { return e + shift; });
    w.parts.get()[w.part_count++] = {begin, out};
    w.at[r] = w.cut[r];
  }
  const std::size_t entries = static_cast<std::size_t>(out - from);
  Entry* const sorted = sort_piece(from, to, entries, w.parts.get(), w.part_count);
  // Equal sums from different runs are neighbours now: combine them.
  Entry* last = sorted;
  for (const Entry* e = sorted + 1; e != sorted + entries; ++e) {
    if (entry_key(*e) == entry_key(*last)) {
      *last += entry_count(*e);
    } else {
      *++last = *e;
    }
  }
  piece.spans[0] = {sorted, last + 1};
  piece.spans[1] = {last + 1, last + 1};
  piece.shift = 0;
  return true;
}

}  // namespace subset_sums
