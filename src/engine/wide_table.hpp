// The histogram of many values whose sums coincide: every distinct sum with a 64-bit count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "count_window.hpp"
#include "entry.hpp"
#include "input.hpp"
#include "take.hpp"

namespace subset_sums {

// The sorted histogram of A[1..n] built whole, by doubling as the stored table is (merged with
// itself shifted by the next value, equal sums combined), with counts of 64 bits: up to 63
// values, where 2^n subsets reach few enough sums (small or repeated values) that all of them are
// held. Its memory and time follow the distinct sums, not 2^n.
//
// Walked as the ranges of Ranges are, so that the report, the summary, the bins and the arrays
// handed to Python take its sums the same way (take.hpp): cut into ranges of about the same
// number of sums, each handed out as tallied stretches of keys.
class WideTable {
 public:
  // Builds the histogram, unless it would hold more than `most_sums` distinct sums: fits() then
  // says so, and the table holds nothing. Calls `between()` (where given) before each doubling:
  // what it throws stops the build.
  WideTable(const Input& input, std::size_t most_sums, const std::function<void()>& between = {});
  // Cuts it into ranges of about `range_sums` sums, walked by up to `walks` walks at once.
  void cut(std::size_t range_sums, std::size_t walks);

  bool fits() const { return fits_; }
  // The distinct sums.
  std::size_t size() const { return exact_ ? exact_keys_.size() : keys_.size(); }
  // How many ranges the sums are cut into.
  std::size_t count() const { return ranges_; }
  // The count of the greatest sum.
  std::uint64_t reference_count() const { return counts_.back(); }
  // A key's sum is key_base() plus the key.
  std::int64_t key_base() const { return key_base_; }
  std::uint64_t least_key() const { return key(0); }
  std::uint64_t greatest_key() const { return key(size() - 1); }
  std::int64_t least() const { return key_base_ + static_cast<std::int64_t>(least_key()); }
  std::int64_t greatest() const { return key_base_ + static_cast<std::int64_t>(greatest_key()); }

  // Hands every distinct sum of range `range` to `take` as Ranges::walk() does, each stretch as
  // take.counted(lo, marks, counts, words) with 64-bit counts, whatever the take's Tally; only
  // the counts of keys marked are meaningful. Walks numbered differently (0 to walks - 1) may
  // run at once.
  template <class Take>
  void walk(std::size_t range, int walk_number, Take& take) {
    if (exact_) return walk_keys(exact_keys_, range, walk_number, take);
    walk_keys(keys_, range, walk_number, take);
  }

 private:
  template <class Key, class Take>
  void walk_keys(const std::vector<Key>& keys, std::size_t range, int walk_number, Take& take) {
    CountWindow& w = walks_[static_cast<std::size_t>(walk_number)];
    const std::size_t end = bound(range + 1);
    for (std::size_t i = bound(range); i < end;) {
      const std::uint64_t lo = keys[i];
      for (; i < end && keys[i] - lo < CountWindow::kKeys; ++i)
        w.put(static_cast<std::size_t>(keys[i] - lo), counts_[i]);
      w.hand(lo, take);
    }
  }
  std::uint64_t key(std::size_t i) const { return exact_ ? exact_keys_[i] : keys_[i]; }

  // Range r holds the sums at [bound(r), bound(r + 1)).
  std::size_t bound(std::size_t r) const {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(r) * size() / ranges_);
  }

  // Written by the constructor alone; the walks only read them.
  bool exact_ = false;
  std::vector<std::uint32_t> keys_;    // each sum with its sign bit flipped, ascending
  std::vector<std::uint64_t> exact_keys_;  // or for true sums, each one's offset from the least
  std::int64_t key_base_ = kWrappedKeyBase;
  std::vector<std::uint64_t> counts_;  // the subsets that reach it
  std::size_t ranges_ = 1;
  bool fits_ = true;
  std::vector<CountWindow> walks_;  // walks_[w] is the one walk numbered w at a time
};

}  // namespace subset_sums
