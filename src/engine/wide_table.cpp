// Building the wide histogram by doubling, and cutting it into ranges.
#include "wide_table.hpp"

#include <algorithm>

namespace subset_sums {
namespace {

// Merges the sorted histogram (keys, counts) with itself shifted by `delta` into (to_keys,
// to_counts), equal sums combined; returns false, leaving the output unfinished, when it would
// hold more than `most` sums.
bool double_into(const std::vector<std::uint32_t>& keys, const std::vector<std::uint64_t>& counts,
                 std::uint32_t delta, std::size_t most, std::vector<std::uint32_t>& to_keys,
                 std::vector<std::uint64_t>& to_counts) {
  const std::size_t size = keys.size();
  // The shifted copy is in order from the first sum that wraps past the top on, circularly.
  const std::size_t wrap =
      first_wrapped(size, delta, [&keys](std::size_t p) { return std::uint64_t{keys[p]}; });
  to_keys.clear();
  to_counts.clear();
  to_keys.reserve(std::min(2 * size, most));
  to_counts.reserve(std::min(2 * size, most));
  std::size_t a = 0;
  std::size_t b = 0;  // positions of the shifted copy, from `wrap` on
  while (a < size || b < size) {
    if (to_keys.size() == most) return false;
    const std::size_t at = wrap + b < size ? wrap + b : wrap + b - size;
    const std::uint32_t shifted = b < size ? keys[at] + delta : 0;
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

}  // namespace

WideTable::WideTable(const Input& input, std::size_t most_sums,
                     const std::function<void()>& between) {
  // The empty subset alone: sum 0, whose key is the top bit.
  keys_.assign(1, static_cast<std::uint32_t>(key_of(0)));
  counts_.assign(1, 1);
  std::vector<std::uint32_t> keys;
  std::vector<std::uint64_t> counts;
  for (std::int32_t level = 1; level <= input.n; ++level) {
    if (between) between();
    if (!double_into(keys_, counts_, static_cast<std::uint32_t>(input.A[level]), most_sums, keys,
                     counts)) {
      fits_ = false;
      keys_ = {static_cast<std::uint32_t>(key_of(0))};
      counts_ = {1};
      return;
    }
    keys_.swap(keys);
    counts_.swap(counts);
  }
  keys = {};
  counts = {};
  keys_.shrink_to_fit();
  counts_.shrink_to_fit();
}

void WideTable::cut(std::size_t range_sums, std::size_t walks) {
  ranges_ = std::max<std::size_t>(keys_.size() / std::max<std::size_t>(range_sums, 1), 1);
  walks_.resize(std::max<std::size_t>(walks, 1));
}

}  // namespace subset_sums
