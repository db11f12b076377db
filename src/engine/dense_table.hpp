// The histogram as one array of counts over the span of the sums, for values whose sums lie close
// together however many subsets there are: 1..n, dice, values of +-1, small random values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "count_window.hpp"
#include "input.hpp"
#include "pool.hpp"
#include "take.hpp"

namespace subset_sums {

// What the dense form of an input costs, known from the values alone before anything is taken.
struct DenseSize {
  bool fits = false;        // the span is at most 2^32: every wrapped sum stands for one true sum
  std::int64_t least = 0;   // the least true sum: the values below 0 added up
  std::uint64_t span = 1;   // the greatest true sum less the least, plus 1
  std::size_t words = 1;    // 64-bit words of a count: n + 1 bits at most, 2^n for n zeros
  std::size_t bytes = 0;    // memory while it is built
  double work = 0;          // words added while it is built
};

// The dense form's size and cost for `input`.
DenseSize dense_size(const Input& input);

// The subsets' counts of every true sum from the least to the greatest, held as their lower half:
// every distribution of subset sums is symmetric (a subset and the rest of the values sum to the
// whole), so the count at offset i from the least sum is the count at span - 1 - i. Built value by
// value, each doubling the array with itself shifted by the value's magnitude: offsets count from
// the least sum, so a negative value shifts them as its magnitude does, and each value's doubling
// is cut into parts of the span for the pool's threads. A count has as many words as the values
// so far need: one up to 63 values, more beyond, added with carries across words. Zeros double
// every count, and are taken last, as a shift.
//
// Walked by wrapped sums as the other forms are (take.hpp), where a count fits a word; the walk
// takes the sums in the order of their 32-bit keys, which may start part-way through the span
// where the true sums pass a 32-bit bound. True sums (--exact) are keyed by their offsets.
class DenseTable {
 public:
  // Takes the array for `input`, whose size is `size` (fits), and builds the histogram on the
  // pool's threads, cutting each doubling into parts of at least `smallest_part` words; calls
  // `between()` (where given) before each value: what it throws stops the build.
  DenseTable(const Input& input, const DenseSize& size, Pool& pool, std::size_t smallest_part,
             const std::function<void()>& between = {});
  // Cuts the sums into ranges of about `range_sums` keys, walked by up to `walks` walks at once.
  void cut(std::size_t range_sums, std::size_t walks);

  // 64-bit words of a count.
  std::size_t words() const { return words_; }
  // How many ranges the sums are cut into.
  std::size_t count() const { return ranges_; }
  // The distinct sums: the keys whose count is not 0.
  std::size_t size() const { return distinct_; }
  // The count of the greatest sum, its first word (the whole of it where words() is 1).
  std::uint64_t reference_count() const { return count_at(last_)[0]; }
  const std::uint64_t* reference_words() const { return count_at(last_); }
  // A key's sum is key_base() plus the key.
  std::int64_t key_base() const { return key_base_; }
  std::uint64_t least_key() const { return key_at(first_); }
  std::uint64_t greatest_key() const { return key_at(last_); }
  std::int64_t least() const { return key_base_ + static_cast<std::int64_t>(least_key()); }
  std::int64_t greatest() const { return key_base_ + static_cast<std::int64_t>(greatest_key()); }

  // Calls each(key, count) for every sum of range `range` reached at all, in ascending order of
  // key, `count` pointing at its words() words.
  template <class Each>
  void each_in(std::size_t range, Each&& each) const {
    const std::uint64_t end = bound(range + 1);
    for (std::uint64_t p = bound(range); p < end; ++p) {
      const std::uint64_t* c = count_at(p);
      if (!is_zero(c)) each(key_at(p), c);
    }
  }

  // Hands every distinct sum of range `range` to `take` as WideTable::walk() does, in tallied
  // stretches of 64-bit counts; words() must be 1. Walks numbered differently (0 to walks - 1)
  // may run at once.
  template <class Take>
  void walk(std::size_t range, int walk_number, Take& take) {
    CountWindow& w = walks_[static_cast<std::size_t>(walk_number)];
    const std::uint64_t end = bound(range + 1);
    for (std::uint64_t p = bound(range); p < end;) {
      // A stretch ends where the keys jump, at the position whose sum is the least wrapped one.
      const std::uint64_t stop = std::min(end, p < low_end_ && low_end_ < end ? low_end_ : end);
      const std::uint64_t last = std::min(stop, p + CountWindow::kKeys);
      const std::uint64_t lo = key_at(p);
      for (std::uint64_t q = p; q < last; ++q) {
        const std::uint64_t c = count_at(q)[0];
        if (c != 0) w.put(static_cast<std::size_t>(q - p), c);
      }
      w.hand(lo, take);
      p = last;
    }
  }

 private:
  // Positions run over the span in ascending order of key: position p is the offset
  // (p + start_) % span from the least true sum.
  std::uint64_t offset_of(std::uint64_t p) const {
    const std::uint64_t o = p + start_;
    return o < span_ ? o : o - span_;
  }
  std::uint64_t key_at(std::uint64_t p) const {
    return (least_key_ + offset_of(p)) & (kKeyEnd - 1);
  }
  const std::uint64_t* count_at(std::uint64_t p) const {
    const std::uint64_t o = offset_of(p);
    return counts_.get() + std::min(o, span_ - 1 - o) * words_;
  }
  bool is_zero(const std::uint64_t* c) const {
    return std::all_of(c, c + words_, [](std::uint64_t w) { return w == 0; });
  }
  // Range r holds the positions [bound(r), bound(r + 1)).
  // The span is at most 2^32 and the ranges far fewer than 2^31: the product fits.
  std::uint64_t bound(std::size_t r) const { return r * span_ / ranges_; }

  // Written by the constructor alone; the walks only read them.
  std::unique_ptr<std::uint64_t[]> counts_;  // offsets 0 to (span - 1) / 2, words_ words each
  std::size_t words_ = 1;
  std::uint64_t span_ = 1;
  std::uint64_t least_key_ = 0;  // the key of the least true sum
  std::int64_t key_base_ = kWrappedKeyBase;
  std::uint64_t start_ = 0;      // the offset of the least key
  std::uint64_t low_end_ = 0;    // the first position past the keys below the least sum's
  std::uint64_t first_ = 0;      // the positions of the least and the greatest sum reached
  std::uint64_t last_ = 0;
  std::size_t distinct_ = 0;
  std::size_t ranges_ = 1;
  std::vector<CountWindow> walks_;  // walks_[w] is the one walk numbered w at a time
};

}  // namespace subset_sums
