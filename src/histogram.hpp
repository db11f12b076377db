// M: how many subsets reach each sum, walked in ascending order of sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "input.hpp"

namespace subset_sums {

// One histogram entry packed into a word whose unsigned order is the signed order of the sums:
// the sum with its sign bit flipped in the high half, the count in the low half. Adding
// (delta << 32) adds delta to the sum modulo 2^32 and leaves the count alone.
using Entry = std::uint64_t;

constexpr Entry make_entry(std::int32_t sum, std::uint32_t count) {
  return (static_cast<Entry>(static_cast<std::uint32_t>(sum) ^ 0x80000000u) << 32) | count;
}
constexpr std::int32_t entry_sum(Entry e) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(e >> 32) ^ 0x80000000u);
}
constexpr std::uint32_t entry_count(Entry e) { return static_cast<std::uint32_t>(e); }
constexpr std::uint64_t entry_key(Entry e) { return e >> 32; }
constexpr Entry shift_of(std::int32_t delta) {
  return static_cast<Entry>(static_cast<std::uint32_t>(delta)) << 32;
}

// A stretch of a table, read in order.
struct Span {
  const Entry* begin;
  const Entry* end;
};

// The histogram of the subset sums of A[1..n].
//
// The sorted histogram of the first i + 1 values is the merge of that of the first i values with
// the same list shifted by the next value, equal sums combined: each doubling costs time linear in
// its size. Past `stored_levels` values the doublings are not stored: the histogram is then the
// merge of 2^(n - stored_levels) shifted copies (runs) of the stored table, streamed anew at each
// walk, so memory stays at two stored tables of 2^stored_levels entries at most.
//
// The sums are cut into ranges of about the same number of entries, so that ranges can be walked
// on different threads and their output put together in order: every range is a span of sums, and
// every walk of one merges the part of each run that falls in it.
class Histogram {
 public:
  // Stored doublings by default: 2^24 entries of 8 bytes, with the scratch of building them a
  // quarter of a gigabyte at most.
  static constexpr std::int32_t kDefaultStoredLevels = 24;
  // Entries a range holds by default, counted before equal sums are combined. Each range is a job
  // handed from thread to thread, and a hand-off can cost tens of microseconds: jobs this large
  // keep that rare (n = 29 on 15 cores took 2.9 s with jobs of 2^14, 1.6 s with 2^16).
  static constexpr std::size_t kDefaultRangeEntries = std::size_t{1} << 16;

  // Takes all the memory the histogram of `input` needs, so that running out of it shows before
  // anything is written; build() fills it in. Sums are cut into ranges of about `range_entries`
  // entries each.
  explicit Histogram(const Input& input, std::int32_t stored_levels = kDefaultStoredLevels,
                     std::size_t range_entries = kDefaultRangeEntries);

  // Computes the histogram and its ranges; once, before the walks below. Allocates nothing of
  // note, so it may run on another thread while the sum line is written; splits the larger
  // doublings over `threads` threads. With `ask_for_pages`, a helper thread meanwhile asks the
  // system for the tables' pages, so that the doublings do not stop at each first touch.
  void build(int threads = 1, bool ask_for_pages = false);

  // The count of the greatest sum.
  std::uint32_t reference_count() const;

  // How many ranges the sums are cut into; known before build().
  std::size_t ranges() const { return bounds_.size() - 1; }
  // The most entries a range can yield, whatever the values; known before build().
  std::size_t most_range_entries() const { return most_range_entries_; }
  // The scratch a walk of one range needs, in entries; known before build().
  std::size_t scratch_entries() const { return deltas_.size() > 1 ? 2 * most_range_entries_ : 0; }

  // Calls visit(sum, count) for every distinct sum of range `range`, in ascending order, using
  // `scratch` (scratch_entries() of them) to merge the runs. Ranges follow each other: walking
  // all of them in order visits every sum once. Safe to call from several threads at once, each
  // with scratch of its own.
  template <class Visit>
  void for_each_in(std::size_t range, Entry* scratch, Visit&& visit) const {
    const Gathered entries = gather(range, scratch);
    for (const Span& span : entries.spans)
      for (const Entry* e = span.begin; e != span.end; ++e) {
        const Entry shifted = *e + entries.shift;
        visit(entry_sum(shifted), entry_count(shifted));
      }
  }

  // Calls visit(sum, count) for every distinct sum, in ascending order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    std::vector<Entry> scratch(scratch_entries());
    for (std::size_t range = 0; range < ranges(); ++range)
      for_each_in(range, scratch.data(), visit);
  }

 private:
  // A stored table shifted by a delta: still sorted, but starting at the entry whose shifted sum
  // wrapped to the smallest, so it is read circularly from `start`.
  struct Run {
    Entry shift;
    std::size_t start;
  };

  const Entry* begin() const { return table_.get(); }
  const Entry* end() const { return table_.get() + size_; }
  // Merges the table with itself shifted by A[level], on `threads` threads.
  void double_table(std::int32_t level, int threads);
  // The shifted key of the entry at position `at` of `run`, read circularly.
  std::uint64_t key_at(const Run& run, std::size_t at) const;
  // The first position of `run` whose shifted key is at least `key`.
  std::size_t seek(const Run& run, std::uint64_t key) const;
  // The entries of a range in order: the spans, each entry shifted by `shift`.
  struct Gathered {
    Span spans[2];
    Entry shift;
  };
  // Finds the entries of `range` in each run. Where more than one run reaches into it, merges
  // their parts in `scratch`, neighbours pairwise until one list is left.
  Gathered gather(std::size_t range, Entry* scratch) const;

  const Input& input_;
  std::int32_t stored_levels_;
  std::unique_ptr<Entry[]> table_;
  std::unique_ptr<Entry[]> scratch_;  // the other half of each doubling
  std::size_t size_ = 0;
  std::vector<std::int32_t> deltas_;  // the subset sums of the values not stored
  std::vector<Run> runs_;
  std::size_t sample_stride_;           // one key in this many of each run is sampled
  std::vector<std::uint64_t> samples_;  // sampled keys of every run, for choosing the bounds
  std::vector<std::uint64_t> bounds_;   // range r holds the keys in [bounds_[r], bounds_[r + 1])
  std::size_t most_range_entries_;
};

}  // namespace subset_sums
