// Building the wide histogram by doubling, and cutting it into ranges.
#include "wide_table.hpp"

#include <algorithm>

namespace subset_sums {
namespace {

// Merges the sorted histogram (keys, counts) with itself shifted by `delta` into (to_keys,
// to_counts), equal sums combined; returns false, leaving the output unfinished, when it would
// hold more than `most` sums. Keys of 32 bits wrap (the shifted copy is in order from the first
// sum that wraps past the top on, circularly); those of 64, true sums' offsets, never do.
template <class Key>
bool double_into(const std::vector<Key>& keys, const std::vector<std::uint64_t>& counts,
                 Key delta, std::size_t most, std::vector<Key>& to_keys,
                 std::vector<std::uint64_t>& to_counts) {
  const std::size_t size = keys.size();
  const std::size_t wrap =
      sizeof(Key) > 4
          ? 0
          : first_wrapped(size, delta, [&keys](std::size_t p) { return std::uint64_t{keys[p]}; });
  to_keys.clear();
  to_counts.clear();
  to_keys.reserve(std::min(2 * size, most));
  to_counts.reserve(std::min(2 * size, most));
  std::size_t a = 0;
  std::size_t b = 0;  // positions of the shifted copy, from `wrap` on
  while (a < size || b < size) {
    if (to_keys.size() == most) return false;
    const std::size_t at = wrap + b < size ? wrap + b : wrap + b - size;
    const Key shifted = b < size ? static_cast<Key>(keys[at] + delta) : 0;
    if (b == size || (a < size && keys[a] < shifted)) {
      to_keys.push_back(keys[a]);
      to_counts.push_back(counts[a++]);
    } else if (a == size || shifted < keys[a]) {
      to_keys.push_back(shifted);
      to_counts.push_back(counts[at]);
      ++b;
    } else {
      to_keys.push_back(shifted);
      to_counts.push_back(counts[a++] + counts[at]);
      ++b;
    }
  }
  return true;
}

// The histogram of input's values with keys of type Key from `first` (the empty subset's key) on,
// each value moving them by what delta(value) says; false where it would hold more than `most`.
template <class Key, class Delta>
bool build(const Input& input, std::size_t most, const std::function<void()>& between, Key first,
           Delta delta, std::vector<Key>& keys, std::vector<std::uint64_t>& counts) {
  keys.assign(1, first);
  counts.assign(1, 1);
  std::vector<Key> next_keys;
  std::vector<std::uint64_t> next_counts;
  for (std::int32_t level = 1; level <= input.n; ++level) {
    if (between) between();
    if (!double_into(keys, counts, delta(input.A[level]), most, next_keys, next_counts)) {
      keys.assign(1, first);
      counts.assign(1, 1);
      return false;
    }
    keys.swap(next_keys);
    counts.swap(next_counts);
  }
  keys.shrink_to_fit();
  counts.shrink_to_fit();
  return true;
}

}  // namespace

WideTable::WideTable(const Input& input, std::size_t most_sums,
                     const std::function<void()>& between)
    : exact_(input.exact) {
  if (exact_) {
    // True sums: keyed by their offsets from the least, the subset sums of the magnitudes.
    fits_ = build(input, most_sums, between, std::uint64_t{0},
                  [](std::int32_t v) { return std::uint64_t{magnitude_of(v)}; }, exact_keys_,
                  counts_);
    key_base_ = true_bounds(input).least;
    return;
  }
  // The empty subset alone: sum 0, whose key is the top bit.
  fits_ = build(input, most_sums, between, static_cast<std::uint32_t>(key_of(0)),
                [](std::int32_t v) { return static_cast<std::uint32_t>(v); }, keys_, counts_);
}

void WideTable::cut(std::size_t range_sums, std::size_t walks) {
  ranges_ = std::max<std::size_t>(size() / std::max<std::size_t>(range_sums, 1), 1);
  walks_.resize(std::max<std::size_t>(walks, 1));
}

}  // namespace subset_sums
