// The one way out of the engine: how a consumer takes the histogram from a walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry.hpp"

namespace subset_sums {

// A walk of a range (Ranges::walk, WideTable::walk) hands a consumer, its "take", every distinct
// sum of the range in ascending order with its count, in stretches of two kinds:
// - take.entries(begin, end, shift): the entries [begin, end), each with `shift` added (32-bit
//   counts);
// - take.counted(lo, marks, counts, words): a tallied stretch, each bit of marks[0, words) that
//   is set standing for the sum of key lo + its place (64 to a word), reached counts[its place]
//   times: bytes, 32-bit or 64-bit counters, of which only the places marked are meaningful.
// A take may say how it wants the stretches the walk tallies, by a `Tally tally() const`; one
// that does not takes them counted. The report, the summary, the bins and the arrays handed to
// Python are all takes: a new consumer is a new take, not a new walk.
enum class Tally {
  kCounts,  // as take.counted()
  kOnce,    // as take.once(lo, marks, words): each bit set stands for a sum reached exactly
            // once, and every other sum of the stretch comes through take.entries(); the wide
            // table, which has the counts at hand, hands them counted instead
  kList,    // as take.entries(), read out of the tally into a list first; the wide table hands
            // them counted
};

// How `take` wants the tallied stretches.
template <class Take>
constexpr Tally tally_of(const Take& take) {
  if constexpr (requires { take.tally(); }) {
    return take.tally();
  } else {
    return Tally::kCounts;
  }
}

}  // namespace subset_sums
