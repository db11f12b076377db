// The distribution of the subset sums as numbers rather than text: the summary, the bins, the
// histogram and the sum line, for the options that leave the sum line out and for Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "input.hpp"
#include "tuning.hpp"

namespace subset_sums {

// The most bins --bins takes.
inline constexpr std::uint32_t kMostBins = 16777216;

// A count of any size: its 64-bit words, the least significant first.
using BigCount = std::vector<std::uint64_t>;

// The facts of a distribution, as --summary writes them.
struct Summary {
  std::int32_t values = 0;     // n
  std::uint64_t subsets = 1;   // 2^n, below 64 values; 0 from 64 on, where it has n + 1 bits
  std::uint64_t distinct = 1;  // the distinct sums: the histogram's lines
  std::int64_t least = 0;      // the least and the greatest sum, in signed order: of 32 bits
  std::int64_t greatest = 0;   // where the sums wrap, of 64 where they are the true sums
  std::uint64_t reference = 1;   // the count of the greatest sum
  std::uint64_t matching = 1;    // the sums reached exactly that often
  std::int64_t mode = 0;         // the least of the sums reached most often
  std::uint64_t mode_count = 1;  // the largest count
  double mean = 0;               // of the 2^n sums, each counted once per subset
  double deviation = 0;          // of the whole population: divided by 2^n
  // Where a count takes more than a word (64 values or more): the reference and the largest
  // count in words; `reference` and `mode_count` are then 0.
  BigCount big_reference;
  BigCount big_mode_count;
};

// The histogram added up into equal bins from the least to the greatest sum: bin i holds
// the sums from low[i] to high[i], and counts[i] subsets reach them.
struct Bins {
  std::uint64_t width = 1;
  std::vector<std::uint64_t> counts;  // a word a bin, or `words` words (the least significant
                                      // first) where a count takes more than one
  std::size_t words = 1;
  std::vector<std::int64_t> low;
  std::vector<std::int64_t> high;
};

// Where the histogram goes: room for `distinct` sums and as many counts of `words` words each
// (the least significant first; 1 below 64 values). The sums go to `sums` where they wrap, to
// `true_sums` where they are the true ones (Input::exact).
struct HistogramRoom {
  std::int32_t* sums = nullptr;
  std::uint64_t* counts = nullptr;
  std::int64_t* true_sums = nullptr;

  void put(std::size_t at, std::int64_t sum) const {
    if (true_sums != nullptr) {
      true_sums[at] = sum;
    } else {
      sums[at] = static_cast<std::int32_t>(sum);
    }
  }
};

// The check: called on the calling thread as the work goes on, at least a few times a second,
// and once it is all done, with the items of work done so far (never fewer than the call before)
// and the items in all (0 while that is not yet known), for a progress line; what it throws
// stops the work, and comes out of the call that was given it (Ctrl-C in Python).
using Check = std::function<void(std::size_t done, std::size_t items)>;

// Each of these works on `input` (any n, the values as read) with the threads and the memory
// budget of `tuning`; throws TooManySums (engine.hpp) before any work where no form of the
// histogram fits the budget, and std::bad_alloc when memory runs out.

// The summary of the distribution.
Summary summarize(const Input& input, const Tuning& tuning, const Check& check = {});

// The bins of --bins=k, k from 1 to kMostBins.
Bins bins(const Input& input, std::uint32_t k, const Tuning& tuning, const Check& check = {});

// The distinct sums in ascending order and their counts: room(distinct, words) is called once, on
// the calling thread, when their number and the words of a count are known, and the room it gives
// is filled.
void histogram(const Input& input, const Tuning& tuning,
               const std::function<HistogramRoom(std::size_t distinct, std::size_t words)>& room,
               const Check& check = {});

// The 2^n sums in the order the tool writes them (taking each value before skipping it) into
// out[0, 2^n); n at most kMaxCount. Wrapped, or with input.exact the true sums.
void sum_line(const Input& input, const Tuning& tuning, std::int32_t* out, const Check& check = {});
void sum_line(const Input& input, const Tuning& tuning, std::int64_t* out, const Check& check = {});

}  // namespace subset_sums
