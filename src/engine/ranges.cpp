// Sampling the runs for the bounds of the ranges, and walking a range piece by piece.
#include "ranges.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "pool.hpp"
#include "tuning.hpp"

namespace subset_sums {
namespace {

// The first position of `run` in [from, to) whose key is at least `key`, or `to`, read in order.
std::size_t first_at_least(const RotatedRun& run, std::size_t from, std::size_t to,
                           std::uint64_t key) {
  // The entries hold the keys' low 32 bits: `key` is at least the run's high part.
  key -= run.high();
  Span spans[2];
  run.spans(from, to, spans);
  const Entry shift = run.shift();
  std::size_t p = from;
  for (const Span& span : spans) {
    // Eight at a time while the eighth is below the key, then one at a time.
    const Entry* e = span.begin;
    while (span.end - e >= 8 && entry_key(e[7] + shift) < key) e += 8;
    while (e != span.end && entry_key(*e + shift) < key) ++e;
    p += static_cast<std::size_t>(e - span.begin);
    if (e != span.end) return p;
  }
  return p;
}

}  // namespace

Ranges::Ranges(const Input& input, const StoredTable& table, std::size_t range_entries,
               std::size_t piece_entries, std::size_t walks)
    : table_(table) {
  // Each subset of the values left out contributes the stored table shifted by its sum: its
  // wrapped sum, or for true sums the subset sum of the magnitudes, keyed from the least sum.
  deltas_.reserve(std::size_t{1} << (input.n - table.levels()));
  deltas_.push_back(0);
  for (std::int32_t level = table.levels() + 1; level <= input.n; ++level) {
    const std::uint32_t value = static_cast<std::uint32_t>(input.A[level]);
    const std::size_t half = deltas_.size();
    for (std::size_t i = 0; i < half; ++i)
      deltas_.push_back(input.exact ? deltas_[i] + magnitude_of(input.A[level])
                                    : static_cast<std::uint32_t>(deltas_[i] + value));
  }
  if (input.exact) {
    // Keys from the least true sum; the greatest is the span.
    const TrueBounds bounds = true_bounds(input);
    key_base_ = bounds.least;
    windows_ = static_cast<std::size_t>(
                   static_cast<std::uint64_t>(bounds.greatest - bounds.least) >> 32) + 1;
    key_end_ = static_cast<std::uint64_t>(windows_) << 32;
    same_sizes_ = false;
  }

  // The bounds are sampled keys, spaced evenly through all the samples in order, and the first
  // key of every window.
  //
  // Sizes: runs * capacity is 2^n, and no range or piece is asked to hold more: at most 2^29
  // with the sum line, so that every size below fits in 32 bits, and as large as a size_t holds
  // without it (the caller's check).
  // A walk holds the runs of one window: of each delta, the entries of a window of the table's
  // keys that stay in it, and those of the window below that pass into it.
  const std::size_t runs = input.exact ? 2 * deltas_.size() : deltas_.size();
  const std::size_t capacity = std::size_t{1} << table.levels();
  const std::size_t entries = deltas_.size() * capacity;
  range_entries = std::clamp<std::size_t>(range_entries, 1, entries);
  sampled_ranges_ = histogram_ranges(input.n, range_entries);
  sample_stride_ = std::max<std::size_t>(range_entries / kSamplesPerRange, 1);
  bounds_.assign(sampled_ranges_ + windows_, 0);
  bounds_.back() = key_end_;

  // A piece holds at least one entry of every run, so that each piece moves every walk on.
  piece_entries_ = std::clamp(piece_entries, runs, entries);
  tally_keys_ = kTallyKeysPerEntry * piece_entries_;
  walks_.resize(std::max<std::size_t>(walks, 1));
  // Whole words of marks' worth: a reader may clear the counters of every key its marks cover.
  const std::size_t counts = runs > 1 ? 64 * tally_mark_words(tally_keys_) : 0;
  const std::size_t counts_apart = counts + kCacheLine / sizeof(std::uint32_t);
  counters_.reset(static_cast<std::uint32_t*>(
      std::calloc(walks_.size() * counts_apart, sizeof(std::uint32_t))));
  // The byte counters serve the tallies of the sums reached once too, where they are a byte a key.
  const std::size_t narrow =
      runs > 1
          ? 64 * tally_mark_words(std::max(tally_keys_, kOnceByteKeysPerEntry * piece_entries_))
          : 0;
  const std::size_t narrow_apart = narrow + kCacheLine;
  narrow_counters_.reset(
      static_cast<std::uint8_t*>(std::calloc(walks_.size() * narrow_apart, sizeof(std::uint8_t))));
  if (!counters_ || !narrow_counters_) throw std::bad_alloc();
  for (std::size_t i = 0; i < walks_.size(); ++i) {
    Walk& w = walks_[i];
    w.counts = counters_.get() + i * counts_apart;
    w.narrow_counts = narrow_counters_.get() + i * narrow_apart;
    w.positions = Padded<std::size_t>(4 * runs);
    w.at = w.positions.get();
    w.end = w.at + runs;
    w.cut = w.end + runs;
    w.taken = w.cut + runs;
    w.parts = Padded<ShiftedSpan>(2 * runs);
    w.work = Padded<Entry>(runs > 1 ? 2 * piece_entries_ : 0);
    w.sort_counters = Padded<std::uint32_t>(runs > 1 ? kSortCounters : 0);
    // Marks for the widest tally: the sums reached once as two marks a key are the widest.
    const std::size_t marks =
        runs > 1 ? tally_mark_words(std::max(tally_keys_, kOnceKeysPerEntry * piece_entries_)) : 0;
    w.marks = Padded<std::uint64_t>(marks);
    std::fill(w.marks.get(), w.marks.get() + marks, std::uint64_t{0});
    w.twice = Padded<std::uint64_t>(marks);
    std::fill(w.twice.get(), w.twice.get() + marks, std::uint64_t{0});
  }
}

void Ranges::place_runs() {
  runs_.clear();
  if (same_sizes_) {
    for (std::uint64_t delta : deltas_)
      runs_.emplace_back(table_.data(), table_.size(), key_shift_of(delta));
    window_runs_ = {0, runs_.size()};
    return;
  }
  // True sums: a delta's entries of table window t land in window t + the delta's high part,
  // and from the first whose low key passes 2^32 less the delta's, in the window after.
  struct Part {
    std::size_t window, from, to;
    std::uint64_t delta;
  };
  std::vector<Part> parts;
  const std::vector<std::size_t>& starts = table_.windows();
  const Entry* const table = table_.data();
  for (std::uint64_t delta : deltas_) {
    const std::uint64_t low = delta & (kKeyEnd - 1);
    const auto high = static_cast<std::size_t>(delta >> 32);
    for (std::size_t t = 0; t + 1 < starts.size(); ++t) {
      const std::size_t from = starts[t], to = starts[t + 1];
      const std::size_t wraps = static_cast<std::size_t>(
          std::partition_point(table + from, table + to,
                               [low](Entry e) { return entry_key(e) < kKeyEnd - low; }) -
          table);
      if (wraps > from) parts.push_back({t + high, from, wraps, low});
      if (to > wraps) parts.push_back({t + high + 1, wraps, to, low});
    }
  }
  window_runs_.assign(windows_ + 1, 0);
  for (const Part& part : parts) ++window_runs_[part.window + 1];
  for (std::size_t h = 0; h < windows_; ++h) window_runs_[h + 1] += window_runs_[h];
  std::vector<std::size_t> next(window_runs_.begin(), window_runs_.end() - 1);
  std::vector<Part> sorted(parts.size());
  for (const Part& part : parts) sorted[next[part.window]++] = part;
  runs_.reserve(sorted.size());
  for (const Part& part : sorted)
    runs_.emplace_back(table + part.from, part.to - part.from, key_shift_of(part.delta),
                       static_cast<std::uint64_t>(part.window) << 32);
}

namespace {

// The first position of `run` from `from` on whose key is at least `key` (every key before
// `from` being below it), or the run's size: found from a guess of it, in steps doubling away
// from the guess and then a search within the last step, so that a close guess costs a few
// probes near it.
std::size_t seek_near(const RotatedRun& run, std::uint64_t key, std::size_t from,
                      std::size_t guess) {
  const std::size_t size = run.size();
  std::size_t at = std::min(guess, size);
  std::size_t step = 1;
  if (at < size && run.key_at(at) < key) {
    for (++at; at + step <= size && run.key_at(at + step - 1) < key; step *= 2) at += step;
    return run.seek(key, at, std::min(at + step, size));
  }
  // The answer is at `at` or before it.
  for (; at - from > step && run.key_at(at - step) >= key; step *= 2) at -= step;
  return run.seek(key, at - from > step ? at - step + 1 : from, at);
}

}  // namespace

void Ranges::cut(Pool& pool) {
  place_runs();

  // A run's greatest entry is its last; the greatest sum is the greatest of those, and its count
  // adds up over the runs that end with it.
  // Likewise the least sum is the least of the runs' first entries.
  std::uint64_t greatest = 0;
  std::uint64_t least = kNoKey;
  std::uint64_t entries = 0;
  reference_count_ = 0;
  for (const RotatedRun& run : runs_) {
    entries += run.size();
    const std::uint64_t last = run.key_at(run.size() - 1);
    if (last > greatest) reference_count_ = 0;
    if (last >= greatest) {
      greatest = last;
      reference_count_ += entry_count(run.last());
    }
    least = std::min(least, run.key_at(0));
  }
  least_key_ = least;
  greatest_key_ = greatest;
  // Sums close together are told apart as reached once a byte a key (tuning.hpp).
  once_in_bytes_ = greatest - least < kOnceBytesSpread * entries;
  once_keys_ = (once_in_bytes_ ? kOnceByteKeysPerEntry : kOnceKeysPerEntry) * piece_entries_;

  // One range of samples needs no bounds, only the greatest count. Each run gives a sample a
  // stride, counted from where its samples start among all of them.
  std::vector<std::size_t> sampled(runs_.size() + 1, 0);
  if (sampled_ranges_ > 1)
    for (std::size_t r = 0; r < runs_.size(); ++r)
      sampled[r + 1] = sampled[r] + (runs_[r].size() + sample_stride_ - 1) / sample_stride_;
  std::vector<std::uint64_t> samples(sampled.back());
  // Each task also finds the greatest count in its share of the table.
  std::vector<std::uint32_t> greatest_counts(runs_.size());
  pool.parallel_for(runs_.size(), [&](std::size_t r) {
    // Each run sampled from a place of its own within the first stride (a Weyl sequence over the
    // runs), still in order: sampled from its first entry, every run gave its least key, and
    // where the stride passed the table (40 random values: a sample a run) the bounds all fell
    // near the least sum and the last range held nearly every entry, walked on one thread.
    const RotatedRun& run = runs_[r];
    const std::size_t phase = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(r * 2654435761u)) *
         std::min<std::uint64_t>(sample_stride_, run.size())) >> 32);
    for (std::size_t i = sampled[r]; i < sampled[r + 1]; ++i)
      samples[i] = run.key_at(std::min((i - sampled[r]) * sample_stride_ + phase, run.size() - 1));
    const Entry* const from = table_.data() + r * table_.size() / runs_.size();
    const Entry* const to = table_.data() + (r + 1) * table_.size() / runs_.size();
    std::uint32_t most = 0;
    for (const Entry* e = from; e != to; ++e) most = std::max(most, entry_count(*e));
    greatest_counts[r] = most;
  });
  // A key's count in a tally adds at most one entry of each delta's runs.
  const std::uint64_t most = *std::max_element(greatest_counts.begin(), greatest_counts.end());
  narrow_ = most * deltas_.size() <= std::numeric_limits<std::uint8_t>::max();
  counts_fit_ = most * deltas_.size() <= std::numeric_limits<std::uint32_t>::max();
  starts_.clear();
  if (count() == 1) return;
  if (same_sizes_) {
    // Each run's samples are in order already: merged in pairs, a pass over them per halving of
    // their number, rather than sorted from scratch, on the way to the report's first byte.
    const std::size_t per_run = runs_.empty() ? 0 : sampled[1];
    for (std::size_t width = per_run; width > 0 && width < samples.size(); width *= 2)
      for (std::size_t from = 0; from + width < samples.size(); from += 2 * width)
        std::inplace_merge(samples.begin() + static_cast<std::ptrdiff_t>(from),
                           samples.begin() + static_cast<std::ptrdiff_t>(from + width),
                           samples.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min(from + 2 * width, samples.size())));
  } else {
    std::sort(samples.begin(), samples.end());
  }
  // The sampled bounds and the first key of every window after the first, in order. In 64
  // bits: ranges times samples passes 2^32 at n = 17 with ranges of one entry.
  std::vector<std::uint64_t> picked;
  for (std::size_t r = 1; r < sampled_ranges_; ++r)
    picked.push_back(
        samples[static_cast<std::size_t>(std::uint64_t{r} * samples.size() / sampled_ranges_)]);
  std::vector<std::uint64_t> windows;
  for (std::size_t h = 1; h < windows_; ++h) windows.push_back(static_cast<std::uint64_t>(h) << 32);
  std::merge(picked.begin(), picked.end(), windows.begin(), windows.end(), bounds_.begin() + 1);
  find_starts(pool);
}

void Ranges::find_starts(Pool& pool) {
  // Each bound's place in every run, found here once where each walk searched every run for
  // both of its bounds: on many threads a walk seldom follows the range it walked last. Wrapped
  // sums only, whose runs all hold every key; and only where the places take at most a
  // sixteenth of the table's memory (ranges of a few entries, or many runs, search as before).
  const std::size_t runs = runs_.size();
  const std::size_t bounds = bounds_.size();
  // In that order: bounds times runs may pass what a size_t holds.
  const std::size_t most = table_.size() * sizeof(Entry) / (16 * sizeof(std::uint32_t));
  if (!same_sizes_ || table_.size() >= kKeyEnd || runs == 0 || bounds > most / runs) return;
  starts_.resize(bounds * runs);
  // A stretch of bounds at a time: its first searched for in each run, each after it found a
  // few probes from the one before, as far on as the one before was from its own.
  constexpr std::size_t kStretch = 64;
  const std::size_t usual = table_.size() / count();
  pool.parallel_for((bounds + kStretch - 1) / kStretch, [&](std::size_t stretch) {
    const std::size_t first = stretch * kStretch;
    const std::size_t last = std::min(bounds, first + kStretch);
    std::uint32_t* const at = starts_.data();
    for (std::size_t r = 0; r < runs; ++r)
      at[first * runs + r] = static_cast<std::uint32_t>(runs_[r].seek(bounds_[first]));
    for (std::size_t b = first + 1; b < last; ++b)
      for (std::size_t r = 0; r < runs; ++r) {
        const std::size_t before = at[(b - 1) * runs + r];
        const std::size_t step = b > first + 1 ? before - at[(b - 2) * runs + r] : usual;
        at[b * runs + r] =
            static_cast<std::uint32_t>(seek_near(runs_[r], bounds_[b], before, before + step));
      }
  });
}

void Ranges::start(std::size_t range, Walk& w) const {
  const std::uint64_t lo = bounds_[range];
  const std::uint64_t hi = bounds_[range + 1];
  // The runs of the range's window of 2^32 keys: every run, where the sums wrap.
  const std::size_t window = static_cast<std::size_t>(lo >> 32);
  const std::size_t first = window_runs_[std::min(window, window_runs_.size() - 2)];
  const std::size_t runs =
      window_runs_[std::min(window, window_runs_.size() - 2) + 1] - first;
  // A walk that goes on to the range after the one it started last (on one thread, every walk
  // does) starts where that one ended in every run, and looks for its end as many entries on as
  // that one took there: the ranges are cut to hold about as many.
  const bool follows = w.started && w.range + 1 == range && w.first_run == first;
  w.started = lo < hi && runs != 0;
  w.range = range;
  w.first_run = first;
  w.runs = runs;
  w.high = lo >> 32 << 32;
  const RotatedRun* const run = runs_.data() + first;
  if (!w.started) {
    std::fill(w.at, w.at + runs, std::size_t{0});
    std::fill(w.end, w.end + runs, std::size_t{0});
    return;
  }
  // Found once: no walk of these ranges follows on from the one before (w.taken is not read).
  if (!starts_.empty()) {
    const std::uint32_t* const from = starts_.data() + range * runs;
    std::copy(from, from + runs, w.at);
    std::copy(from + runs, from + 2 * runs, w.end);
    return;
  }
  if (follows) {
    for (std::size_t r = 0; r < runs; ++r) {
      w.at[r] = w.end[r];
      w.end[r] = seek_near(run[r], hi, w.at[r], w.at[r] + w.taken[r]);
      w.taken[r] = w.end[r] - w.at[r];
    }
    return;
  }
  if (!same_sizes_) {
    // Runs of every length (the true sums' windows): each searched on its own.
    for (std::size_t r = 0; r < runs; ++r) {
      w.at[r] = run[r].seek(lo);
      w.end[r] = run[r].seek(hi);
      w.taken[r] = w.end[r] - w.at[r];
    }
    return;
  }
  std::fill(w.at, w.at + runs, std::size_t{0});
  std::fill(w.end, w.end + runs, std::size_t{0});
  // Every run is searched for both bounds at once, a probe of each in turn: the probes of one
  // search wait for each other, those of different searches do not, so their trips to memory
  // overlap. All runs are as long, so the searches halve alike. (Each ends at the first
  // position whose key is at least the bound: the base moves past every probe below it.)
  for (std::size_t count = table_.size(); count > 1;) {
    const std::size_t half = count / 2;
    for (std::size_t r = 0; r < runs; ++r) {
      w.at[r] += run[r].key_at(w.at[r] + half - 1) < lo ? half : 0;
      w.end[r] += run[r].key_at(w.end[r] + half - 1) < hi ? half : 0;
    }
    count -= half;
  }
  for (std::size_t r = 0; r < runs; ++r) {
    w.at[r] += run[r].key_at(w.at[r]) < lo ? 1 : 0;
    w.end[r] += run[r].key_at(w.end[r]) < hi ? 1 : 0;
    w.taken[r] = w.end[r] - w.at[r];
  }
}

Ranges::Survey Ranges::survey(const Walk& w) const {
  const RotatedRun* const runs = runs_.data() + w.first_run;
  Survey s;
  for (std::size_t r = 0; r < w.runs; ++r)
    if (w.at[r] < w.end[r]) {
      ++s.active;
      s.left += w.end[r] - w.at[r];
      s.last_active = r;
      s.lo = std::min(s.lo, runs[r].key_at(w.at[r]));
      // Read at the same places piece after piece, so from the cache.
      s.past = std::max(s.past, runs[r].key_at(w.end[r] - 1) + 1);
    }
  return s;
}

bool Ranges::next_piece(Walk& w, Piece& piece, Tally mode) const {
  const RotatedRun* const runs = runs_.data() + w.first_run;
  piece.tally_words = 0;
  piece.high = w.high;
  const Survey s = survey(w);
  if (s.active == 0) return false;
  if (s.active == 1) {  // nothing to merge: read the run where it is
    const RotatedRun& run = runs[s.last_active];
    run.spans(w.at[s.last_active], w.end[s.last_active], piece.spans);
    piece.shift = run.shift();
    w.at[s.last_active] = w.end[s.last_active];
    return true;
  }
  // Keys close together are tallied rather than sorted, over at most tally_keys_ of them: when
  // the entries left are dense enough that so many keys hold a good share of a piece.
  const bool tally = static_cast<std::uint64_t>(s.left) * tally_keys_ * kTallyReach >=
                     (s.past - s.lo) * piece_entries_;
  if (tally && mode != Tally::kList) {
    tally_in_place(w, piece, mode, s.lo, s.past);
    return true;
  }
  const std::size_t step = s.left <= piece_entries_ ? s.left : piece_entries_ / s.active;
  std::uint64_t key = s.past;
  if (tally) {
    key = cut_below(w, std::min(s.past, s.lo + tally_keys_), step);
  } else if (s.left > piece_entries_) {
    cut_at_step(w, step);
  } else {
    std::copy(w.end, w.end + w.runs, w.cut);
  }
  std::size_t runs_in = 0;
  std::size_t last_in = 0;
  const std::uint64_t hi = take_parts(w, s.lo, runs_in, last_in);
  const ShiftedSpan* const parts = w.parts.get();
  if (runs_in == 1) {  // one run below the key: nothing to merge either
    for (std::size_t i = 0; i < 2; ++i)
      piece.spans[i] = i < w.part_count ? Span{parts[i].begin, parts[i].end} : Span{};
    piece.shift = runs[last_in].shift();
    return true;
  }
  Entry* const list = w.work.get();
  if (tally) {
    piece.spans[0] = tally_piece(parts, w.part_count, s.lo - w.high, key - s.lo, w.counts,
                                 w.marks.get(), list);
  } else {
    piece.spans[0] = sort_piece(parts, w.part_count, s.lo - w.high, hi - w.high, list,
                                list + piece_entries_, w.sort_counters.get());
  }
  piece.spans[1] = {piece.spans[0].end, piece.spans[0].end};
  piece.shift = 0;
  return true;
}

void Ranges::tally_in_place(Walk& w, Piece& piece, Tally mode, std::uint64_t lo,
                            std::uint64_t past) const {
  const RotatedRun* const runs = runs_.data() + w.first_run;
  // Counters and marks hold any number of entries: the piece is as wide as they are, whatever
  // the entries in it. The parts are every run's entries left, each cut where the tally stops.
  const std::uint64_t key = std::min(past, lo + (mode == Tally::kOnce ? once_keys_ : tally_keys_));
  w.part_count = 0;
  ShiftedSpan* const parts = w.parts.get();
  for (std::size_t r = 0; r < w.runs; ++r) {
    w.cut[r] = 0;  // the run's parts
    if (w.at[r] == w.end[r]) continue;
    Span spans[2];
    runs[r].spans(w.at[r], w.end[r], spans);
    for (const Span& span : spans)
      if (span.begin != span.end) {
        parts[w.part_count++] = {span.begin, span.end, runs[r].shift()};
        ++w.cut[r];
      }
  }
  // The parts' keys are those of the window, below its high part.
  const std::uint64_t from = lo - w.high, below = key - w.high;
  if (mode == Tally::kOnce) {
    if (once_in_bytes_) {
      tally_once_below(parts, w.part_count, from, below, w.marks.get(), w.narrow_counts);
    } else {
      tally_once_below(parts, w.part_count, from, below, w.marks.get(), w.twice.get());
    }
  } else if (narrow_) {
    tally_counts_below(parts, w.part_count, from, below, w.narrow_counts, w.marks.get());
  } else {
    tally_counts_below(parts, w.part_count, from, below, w.counts, w.marks.get());
  }
  // Each part now ends where the tally stopped in it; the tally read on ahead of it.
  const ShiftedSpan* part = parts;
  for (std::size_t r = 0; r < w.runs; ++r) {
    std::size_t taken = 0;
    for (std::size_t i = 0; i < w.cut[r]; ++i, ++part)
      taken += static_cast<std::size_t>(part->end - part->begin);
    w.at[r] += taken;
  }
  piece.lo = lo;
  piece.tally_words = tally_mark_words(key - lo);
}

std::uint64_t Ranges::cut_below(Walk& w, std::uint64_t key, std::size_t step) const {
  const RotatedRun* const runs = runs_.data() + w.first_run;
  // Each run read on from where it is up to the key: entries it will tally next, so reading
  // them in order costs little, where a binary search would wait for memory at every probe.
  // A run with more than `step` entries below the key lowers it to its entry `step` on.
  bool lowered = false;
  for (std::size_t r = 0; r < w.runs; ++r) {
    const std::size_t limit = std::min(w.end[r], w.at[r] + step);
    w.cut[r] = first_at_least(runs[r], w.at[r], limit, key);
    if (w.cut[r] == w.at[r] + step && w.cut[r] < w.end[r] && runs[r].key_at(w.cut[r]) < key) {
      key = runs[r].key_at(w.cut[r]);
      lowered = true;
    }
  }
  if (lowered)
    for (std::size_t r = 0; r < w.runs; ++r) w.cut[r] = runs[r].seek(key, w.at[r], w.cut[r]);
  return key;
}

void Ranges::cut_at_step(Walk& w, std::size_t step) const {
  const RotatedRun* const runs = runs_.data() + w.first_run;
  // The piece ends below the smallest key found `step` entries into a run: no run then has
  // more than `step` entries in it, and the run with that key has exactly `step`.
  std::uint64_t key = kNoKey;
  for (std::size_t r = 0; r < w.runs; ++r)
    if (w.end[r] - w.at[r] > step) key = std::min(key, runs[r].key_at(w.at[r] + step));
  for (std::size_t r = 0; r < w.runs; ++r)
    w.cut[r] = runs[r].seek(key, w.at[r], std::min(w.end[r], w.at[r] + step));
}

std::uint64_t Ranges::take_parts(Walk& w, std::uint64_t lo, std::size_t& runs_in,
                                 std::size_t& last_in) const {
  const RotatedRun* const runs = runs_.data() + w.first_run;
  // Each run's entries below the cut as at most two stretches of its table.
  std::uint64_t hi = lo;
  w.part_count = 0;
  ShiftedSpan* const parts = w.parts.get();
  for (std::size_t r = 0; r < w.runs; ++r) {
    const std::size_t cut = w.cut[r];
    if (cut == w.at[r]) continue;
    ++runs_in;
    last_in = r;
    hi = std::max(hi, runs[r].key_at(cut - 1));
    Span spans[2];
    runs[r].spans(w.at[r], cut, spans);
    for (const Span& span : spans)
      if (span.begin != span.end) parts[w.part_count++] = {span.begin, span.end, runs[r].shift()};
    w.at[r] = cut;
  }
  return hi;
}

void Ranges::count_bins() {
  const Entry* table = table_.data();
  const bool ones = std::all_of(table, table + table_.size(),
                                [](Entry e) { return entry_count(e) == 1; });
  below_.clear();
  if (ones) return;  // the subsets of a stretch are its entries
  below_.assign(table_.size() / kBinBlock + 1, 0);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    if (i % kBinBlock == 0) below_[i / kBinBlock] = total;
    total += entry_count(table[i]);
  }
  if (table_.size() % kBinBlock == 0) below_.back() = total;
}

// The subsets of the table's first `end` entries.
std::uint64_t Ranges::subsets_below(std::size_t end) const {
  if (below_.empty()) return end;
  const Entry* table = table_.data();
  std::uint64_t total = below_[end / kBinBlock];
  for (std::size_t i = end - end % kBinBlock; i < end; ++i) total += entry_count(table[i]);
  return total;
}

void Ranges::add_bins(std::size_t first, std::size_t last,
                      const std::vector<std::uint64_t>& edges, std::uint64_t* totals) const {
  const Entry* table = table_.data();
  // The subsets of positions [from, to) of a run: the entries of the table's stretches there.
  const auto subsets = [&](const RotatedRun& run, std::size_t from, std::size_t to) {
    Span spans[2];
    run.spans(from, to, spans);
    std::uint64_t total = 0;
    for (const Span& span : spans) {
      const auto b = static_cast<std::size_t>(span.begin - table);
      const auto e = static_cast<std::size_t>(span.end - table);
      total += subsets_below(e) - subsets_below(b);
    }
    return total;
  };
  for (std::size_t r = first; r < last; ++r) {
    const RotatedRun& run = runs_[r];
    std::size_t at = run.seek(edges.front());
    for (std::size_t i = 0; i + 1 < edges.size() && at < run.size(); ++i) {
      const std::size_t next = run.seek(edges[i + 1], at, run.size());
      if (next > at) totals[i] += subsets(run, at, next);
      at = next;
    }
  }
}

}  // namespace subset_sums
