// Building the stored table by doubling, and cutting the merged runs into ranges.
#include "histogram.hpp"

#include <algorithm>
#include <bit>

#include "wrap.hpp"

namespace subset_sums {
namespace {

// Where a sorted table shifted by `shift` starts once read in order: at the first entry whose
// sum wraps past the top, or at 0 when none does.
std::size_t rotation(const Entry* table, std::size_t size, Entry shift) {
  const std::uint64_t delta = entry_key(shift);
  if (delta == 0) return 0;
  const std::uint64_t first_wrapping_key = (std::uint64_t{1} << 32) - delta;
  const Entry* wraps = std::lower_bound(table, table + size, first_wrapping_key << 32);
  return wraps == table + size ? 0 : static_cast<std::size_t>(wraps - table);
}

// Merges [a, a_end) with the shifted [b, b_end) into `out`, combining equal sums, until either
// runs out; advances `a` and `b` past what it took. Written without branches on the data: the
// comparisons of random sums are unpredictable.
Entry* merge_some(const Entry*& a, const Entry* a_end, const Entry*& b, const Entry* b_end,
                  Entry shift, Entry* out) {
  const Entry* x_at = a;
  const Entry* y_at = b;
  while (x_at != a_end && y_at != b_end) {
    const Entry x = *x_at;
    const Entry y = *y_at + shift;
    const bool x_first = entry_key(x) < entry_key(y);
    const bool y_first = entry_key(y) < entry_key(x);
    const Entry combined = x + entry_count(y);
    *out++ = x_first ? x : (y_first ? y : combined);
    x_at += !y_first;
    y_at += !x_first;
  }
  a = x_at;
  b = y_at;
  return out;
}

// Writes the histogram of one more value: `table` merged with itself shifted by `value`.
std::size_t double_table(const Entry* table, std::size_t size, std::int32_t value, Entry* out) {
  const Entry shift = shift_of(value);
  const std::size_t start = rotation(table, size, shift);
  const Entry* a = table;
  const Entry* const a_end = table + size;
  Entry* o = out;
  // The shifted copy, in order: the wrapped entries first, then the rest.
  const Entry* segments[2][2] = {{table + start, table + size}, {table, table + start}};
  for (auto& [b, b_end] : segments) {
    o = merge_some(a, a_end, b, b_end, shift, o);
    o = std::transform(b, b_end, o, [shift](Entry e) { return e + shift; });
  }
  o = std::copy(a, a_end, o);
  return static_cast<std::size_t>(o - out);
}

}  // namespace

Histogram::Histogram(const Input& input, std::int32_t stored_levels, std::size_t range_entries)
    : input_(input), stored_levels_(std::clamp(stored_levels, 0, input.n)) {
  const std::size_t capacity = std::size_t{1} << stored_levels_;
  table_.reset(new Entry[capacity]);
  if (stored_levels_ > 0) scratch_.reset(new Entry[capacity]);
  // Each subset of the values left out contributes the stored table shifted by its sum.
  deltas_.reserve(std::size_t{1} << (input.n - stored_levels_));
  deltas_.push_back(0);
  for (std::int32_t level = stored_levels_ + 1; level <= input.n; ++level) {
    const std::size_t half = deltas_.size();
    for (std::size_t i = 0; i < half; ++i)
      deltas_.push_back(wrapping_add(deltas_[i], input.A[level]));
  }
  runs_.reserve(deltas_.size());

  // The bounds are sampled keys, spaced evenly through all the samples in order. A range then
  // holds at most ceil(samples / ranges) + runs samples (one key is sampled at most once per run),
  // and each run adds less than one stride beyond its samples at either end.
  const std::size_t runs = deltas_.size();
  range_entries = std::max<std::size_t>(range_entries, 1);
  const std::size_t ranges = std::max<std::size_t>((runs * capacity) / range_entries, 1);
  constexpr std::size_t kSamplesPerRange = 16;
  sample_stride_ = std::max<std::size_t>(range_entries / kSamplesPerRange, 1);
  const std::size_t most_samples = runs * ((capacity + sample_stride_ - 1) / sample_stride_);
  if (ranges > 1) samples_.reserve(most_samples);
  bounds_.assign(ranges + 1, 0);
  bounds_.back() = std::uint64_t{1} << 32;
  most_range_entries_ = std::min(
      runs * capacity,
      sample_stride_ * ((most_samples + ranges - 1) / ranges + 2 * runs + 2));
}

void Histogram::build() {
  table_[0] = make_entry(0, 1);
  size_ = 1;
  for (std::int32_t level = 1; level <= stored_levels_; ++level) {
    size_ = double_table(table_.get(), size_, input_.A[level], scratch_.get());
    std::swap(table_, scratch_);
  }
  scratch_.reset();
  for (std::int32_t delta : deltas_) {
    const Entry shift = shift_of(delta);
    runs_.push_back(Run{shift, rotation(begin(), size_, shift)});
  }
  if (ranges() == 1) return;
  for (const Run& run : runs_)
    for (std::size_t at = 0; at < size_; at += sample_stride_) samples_.push_back(key_at(run, at));
  std::sort(samples_.begin(), samples_.end());
  const std::size_t count = samples_.size();
  for (std::size_t r = 1; r < ranges(); ++r) bounds_[r] = samples_[r * count / ranges()];
  samples_.clear();
  samples_.shrink_to_fit();
}

std::uint64_t Histogram::key_at(const Run& run, std::size_t at) const {
  at += run.start;
  if (at >= size_) at -= size_;
  return entry_key(begin()[at] + run.shift);
}

std::size_t Histogram::seek(const Run& run, std::uint64_t key) const {
  std::size_t first = 0;
  std::size_t count = size_;
  while (count > 0) {
    const std::size_t half = count / 2;
    if (key_at(run, first + half) < key) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

std::uint32_t Histogram::reference_count() const {
  // A run's greatest entry is the one before its start; the greatest sum is the greatest of those,
  // and its count adds up over the runs that end with it.
  std::uint64_t greatest_key = 0;
  std::uint32_t count = 0;
  for (const Run& run : runs_) {
    const Entry last = begin()[(run.start + size_ - 1) % size_] + run.shift;
    if (entry_key(last) > greatest_key) count = 0;
    if (entry_key(last) >= greatest_key) {
      greatest_key = entry_key(last);
      count += entry_count(last);
    }
  }
  return count;
}

namespace detail {

LoserTree::LoserTree(std::vector<Cursor> cursors) : cursors_(std::move(cursors)) {
  // Pad to a power of two with exhausted cursors, so every leaf has a parent path.
  leaves_ = std::bit_ceil(cursors_.size());
  Cursor empty{nullptr, nullptr, nullptr, nullptr, 0, Cursor::kExhausted};
  cursors_.resize(leaves_, empty);
  tree_.assign(leaves_, 0);
  // Play the matches bottom up: winners[node] is the winner below node.
  std::vector<std::size_t> winners(2 * leaves_);
  for (std::size_t i = 0; i < leaves_; ++i) winners[leaves_ + i] = i;
  for (std::size_t node = leaves_ - 1; node > 0; --node) {
    std::size_t left = winners[2 * node];
    std::size_t right = winners[2 * node + 1];
    bool left_wins = cursors_[left].current <= cursors_[right].current;
    winners[node] = left_wins ? left : right;
    tree_[node] = left_wins ? right : left;
  }
  tree_[0] = winners[1];
}

}  // namespace detail
}  // namespace subset_sums
