// M, the histogram of all the values: the stored table's shifted copies merged as they are
// walked, cut into ranges of sums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "entry.hpp"
#include "input.hpp"
#include "piece.hpp"
#include "stored_table.hpp"
#include "take.hpp"
#include "tuning.hpp"

namespace subset_sums {

class Pool;

// The histogram of A[1..n] when the table stores only the first values: each subset of the values
// left out adds the stored table shifted by its sum (a run), so the histogram is the merge of
// 2^(n - levels) runs, equal sums combined. Nothing of that merge is kept: each walk merges the
// part of every run that falls in its range again, so memory stays at the stored table's.
//
// The sums are cut into ranges of about the same number of entries, so that ranges can be walked
// on different threads at once and their output put together in order. A walk goes through its
// range in pieces small enough for the processor's cache: where the sums left lie close together
// a piece is tallied, a counter and a mark per key (two marks or a byte of state per key for the
// sums reached once); otherwise the parts of the runs in it are copied side by side, sorted by
// radix and combined.
class Ranges {
 public:
  // Takes the memory the walks need: ranges of about `range_entries` entries, walked by up to
  // `walks` walks at once in pieces of at most `piece_entries` when sorted, and of as many keys as
  // the counters cover (any number of entries) when tallied. A walk's memory is three positions
  // and two parts per run, two lists of a piece, the tallies' counters and marks (about 28 bytes
  // per entry of a piece) and the sort's counters (32 KiB): the run holds one walk per chunk in
  // flight, not one per thread.
  Ranges(const Input& input, const StoredTable& table, std::size_t range_entries,
         std::size_t piece_entries, std::size_t walks);

  // Once the table is built: places the runs and samples them for the bounds of the ranges.
  void cut(Pool& pool);

  // How many ranges the sums are cut into; known before cut().
  std::size_t count() const { return bounds_.size() - 1; }
  // The count of the greatest sum.
  std::uint32_t reference_count() const { return reference_count_; }
  // The least and the greatest sum, in signed order.
  std::int64_t least() const { return key_base_ + static_cast<std::int64_t>(least_key_); }
  std::int64_t greatest() const { return key_base_ + static_cast<std::int64_t>(greatest_key_); }
  // A key's sum is key_base() plus the key; the least and the greatest key, after cut().
  std::int64_t key_base() const { return key_base_; }
  std::uint64_t least_key() const { return least_key_; }
  std::uint64_t greatest_key() const { return greatest_key_; }
  // Whether every count of the histogram fits in 32 bits: always, for up to 31 values; for more,
  // whether the table's greatest count times the runs does.
  bool counts_fit() const { return counts_fit_; }

  // The bins' counts without a walk: a bin holds what each run holds between its edges, found by
  // a search in every run. count_bins() first (once, on one thread); then add_bins(first, last,
  // edges, totals) adds to totals[i] the subsets of runs [first, last) whose sums' keys lie in
  // [edges[i], edges[i + 1]), the edges ascending; calls for different runs may run at once.
  void count_bins();
  std::size_t runs() const { return runs_.size(); }
  void add_bins(std::size_t first, std::size_t last, const std::vector<std::uint64_t>& edges,
                std::uint64_t* totals) const;

  // Hands every distinct sum of range `range` to `take`, in ascending order with its count, as
  // take.hpp says: stretches of entries, and the stretches the walk tallies as the take asks
  // for them (counted with 32-bit counters, or bytes where every count fits in one). Walking
  // every range in order hands out every sum once. Walks numbered differently (0 to walks - 1)
  // may run at once; one number is one walk at a time.
  template <class Take>
  void walk(std::size_t range, int walk_number, Take& take) {
    const Tally mode = tally_of(take);
    Walk& w = walks_[static_cast<std::size_t>(walk_number)];
    start(range, w);
    Piece piece;
    while (next_piece(w, piece, mode)) {
      if (piece.tally_words == 0) {
        for (const Span& span : piece.spans)
          if (span.begin != span.end) take.entries(span.begin, span.end, piece.shift, piece.high);
        continue;
      }
      // The counters and marks are left all zero for the next piece, cleared whole, on every
      // way out: a throw from `take` leaves the walk to the next job.
      const std::uint64_t* const marks = w.marks.get();
      if constexpr (requires { take.once(piece.lo, marks, piece.tally_words); }) {
        if (mode == Tally::kOnce) {
          const ClearTally clear{w, piece.tally_words, false, false};
          take.once(piece.lo, marks, piece.tally_words);
          continue;
        }
      }
      const ClearTally clear{w, piece.tally_words, narrow_};
      if (narrow_) {
        take.counted(piece.lo, marks, static_cast<const std::uint8_t*>(w.narrow_counts),
                     piece.tally_words);
      } else {
        take.counted(piece.lo, marks, static_cast<const std::uint32_t*>(w.counts),
                     piece.tally_words);
      }
    }
  }

 private:
  // The next stretch of merged entries: the spans in order, each entry with `shift` added.
  // Or, when tally_words is not 0, the tally from key `lo` on in the walk's marks (and counts).
  struct Piece {
    Span spans[2];
    Entry shift;
    std::uint64_t high;  // added to the entries' keys: the window's high part
    std::uint64_t lo;
    std::size_t tally_words;
  };
  // `count` elements with a cache line of room on either side: walks on different cores never
  // write to the same line.
  template <class T>
  struct Padded {
    static constexpr std::size_t kRoom = kCacheLine / sizeof(T) + 1;
    explicit Padded(std::size_t count = 0) : memory(new T[count + 2 * kRoom]) {}
    T* get() const { return memory.get() + kRoom; }
    std::unique_ptr<T[]> memory;
  };
  // Where one walk is: positions [at, end) of each run are still to come.
  struct alignas(kCacheLine) Walk {
    Padded<std::size_t> positions;  // at, end, cut and taken, a run's worth each: cut is where
                                    // the piece ends in the run (or, tallied, its parts in it),
                                    // taken the entries the range started last has in it
    std::size_t* at;
    std::size_t* end;
    std::size_t* cut;
    std::size_t* taken;
    std::size_t range = 0;  // the range started last, and whether it held any entries
    bool started = false;
    std::size_t first_run = 0;  // the runs of its window: runs_[first_run, first_run + runs)
    std::size_t runs = 0;
    std::uint64_t high = 0;  // the window's first key
    Padded<ShiftedSpan> parts;  // the parts of the piece being sorted or tallied, two a run at most
    std::size_t part_count = 0;
    Padded<Entry> work;                     // two lists of piece_entries_
    std::uint32_t* counts = nullptr;        // a dense piece's counters, in counters_, left all zero
    std::uint8_t* narrow_counts = nullptr;  // the same in narrow_counters_, where they fit
    Padded<std::uint64_t> marks;            // and the marks of its keys, likewise
    Padded<std::uint64_t> twice;            // keys reached more than once, likewise
    Padded<std::uint32_t> sort_counters;    // a sorted piece's digits, kSortCounters of them
  };
  // Clears a tallied piece's marks, and its counters unless only marks were tallied, when it
  // goes out of scope.
  struct ClearTally {
    const Walk& w;
    std::size_t words;
    bool narrow;
    bool counters = true;
    ~ClearTally() {
      std::fill(w.marks.get(), w.marks.get() + words, std::uint64_t{0});
      if (!counters) return;
      // Whole words of marks' worth: a reader may clear the counters of every key its marks
      // cover.
      const std::size_t keys = 64 * words;
      if (narrow)
        std::fill(w.narrow_counts, w.narrow_counts + keys, std::uint8_t{0});
      else
        std::fill(w.counts, w.counts + keys, std::uint32_t{0});
    }
  };
  // Sets runs_ and window_runs_.
  void place_runs();
  // Sets starts_, once the bounds are cut.
  void find_starts(Pool& pool);
  void start(std::size_t range, Walk& w) const;
  // Sets `piece` to the walk's next piece, and moves the walk past it; false at the range's end.
  bool next_piece(Walk& w, Piece& piece, Tally mode) const;
  // What is left of a walk's runs: how many still have entries (and the last of them), how many
  // entries, the least key and one past the greatest.
  struct Survey {
    std::size_t active = 0;
    std::size_t left = 0;
    std::size_t last_active = 0;
    std::uint64_t lo = kNoKey;
    std::uint64_t past = 0;
  };
  Survey survey(const Walk& w) const;
  // The four ways a piece is cut. A tally of the keys from `lo` on that gives its counters and
  // marks as the piece (modes kCounts and kOnce), every run's entries below its width tallied
  // where they lie.
  void tally_in_place(Walk& w, Piece& piece, Tally mode, std::uint64_t lo,
                      std::uint64_t past) const;
  // Or the walk's cuts (w.cut) set for a piece to merge: below `key`, lowered so that no run
  // gives more than `step` entries, for a tally into a list; returns the key.
  std::uint64_t cut_below(Walk& w, std::uint64_t key, std::size_t step) const;
  // Below the least key `step` entries into a run, for a sort; or at the ends, where every entry
  // left fits in one piece.
  void cut_at_step(Walk& w, std::size_t step) const;
  // Takes each run's entries up to its cut as the walk's parts and moves the walk past them;
  // returns the greatest key among them (lo when none), counting the runs they come from in
  // runs_in and naming the last in last_in.
  std::uint64_t take_parts(Walk& w, std::uint64_t lo, std::size_t& runs_in,
                           std::size_t& last_in) const;
  // Everything but walks_ and the counters they point into is written by the constructor and
  // cut() alone, and only read by the walks, which start after cut() has returned (the pool's
  // task and its wait order the two); each walk and its counters are written by its walk alone.
  const StoredTable& table_;
  // The subset sums of the values not stored: wrapped, or of their magnitudes for true sums.
  std::vector<std::uint64_t> deltas_;
  // The table shifted by each delta; placed by cut(). Wrapped sums: a run a delta. True sums:
  // a run for each delta and each window of the table's keys, and each window of the run's keys
  // it reaches, sorted by window: those of window h are runs_[window_runs_[h], window_runs_[h + 1]).
  std::vector<RotatedRun> runs_;
  std::vector<std::size_t> window_runs_;
  bool same_sizes_ = true;       // every run is the table's length (wrapped sums)
  std::uint64_t key_end_ = kKeyEnd;  // one past the greatest key
  std::int64_t key_base_ = kWrappedKeyBase;
  std::uint64_t least_key_ = 0;
  std::uint64_t greatest_key_ = 0;
  std::size_t windows_ = 1;  // of 2^32 keys
  std::size_t sampled_ranges_ = 1;  // the ranges cut by samples, each window's first key aside
  std::size_t piece_entries_;
  std::size_t tally_keys_;             // the widest span of keys a piece is tallied over
  std::size_t once_keys_ = 0;          // the same for the sums reached once, set by cut()
  bool once_in_bytes_ = false;         // whether those are tallied a byte a key, set by cut()
  std::size_t sample_stride_;          // one key in this many of each run is sampled
  std::vector<std::uint64_t> bounds_;  // range r holds the keys in [bounds_[r], bounds_[r + 1])
  // Where the ranges start: run r's entries of range b are its positions [starts_[b * runs + r],
  // starts_[(b + 1) * runs + r]); empty where each walk searches the runs for its bounds.
  std::vector<std::uint32_t> starts_;
  // The subsets of the table's first i * kBinBlock entries, where any count is above 1
  // (count_bins()): a word per block, so that the bins take a sixty-fourth of the table's memory.
  static constexpr std::size_t kBinBlock = 64;
  std::vector<std::uint64_t> below_;
  std::uint64_t subsets_below(std::size_t end) const;
  std::uint32_t reference_count_ = 0;
  bool counts_fit_ = true;
  // The walks' counters in one block that the system hands out zeroed, each walk's a cache line
  // apart from the next: a page of it is only taken once a walk tallies there, so an input whose
  // pieces are never tallied (or are in few walks) costs none of it.
  struct FreeCounters {
    void operator()(void* counters) const { std::free(counters); }
  };
  std::unique_ptr<std::uint32_t[], FreeCounters> counters_;
  // The same a byte a counter, for the histogram's walks when every count of a tally fits in
  // one (narrow_): a quarter of the cache, for the counters a tally reads and writes at random.
  std::unique_ptr<std::uint8_t[], FreeCounters> narrow_counters_;
  bool narrow_ = false;
  std::vector<Walk> walks_;  // walks_[w] is walk number w: the job formatting into slot w owns it
};

}  // namespace subset_sums
