// Histogram entries, sorted tables read as shifted copies, and the merge that combines them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tuning.hpp"

namespace subset_sums {

// One histogram entry packed into a word whose unsigned order is the signed order of the sums:
// the sum with its sign bit flipped in the high half, the count in the low half. Adding
// (delta << 32) adds delta to the sum modulo 2^32 and leaves the count alone. The packing is
// arithmetic on the word, never a view of its bytes, so it is the same on every byte order.
using Entry = std::uint64_t;

constexpr Entry make_entry(std::int32_t sum, std::uint32_t count) {
  return (static_cast<Entry>(static_cast<std::uint32_t>(sum) ^ 0x80000000u) << 32) | count;
}
constexpr std::int32_t entry_sum(Entry e) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(e >> 32) ^ 0x80000000u);
}
constexpr std::uint32_t entry_count(Entry e) { return static_cast<std::uint32_t>(e); }
constexpr std::uint64_t entry_key(Entry e) { return e >> 32; }
// A sum's key, and a key's sum: the sum with its sign bit flipped, whose unsigned order is the
// signed order of the sums.
constexpr std::uint64_t key_of(std::int32_t sum) {
  return static_cast<std::uint32_t>(sum) ^ 0x80000000u;
}
constexpr std::int32_t sum_of(std::uint64_t key) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^ 0x80000000u);
}
// One past the greatest key of a window: every key of wrapped sums, or of the entries of a
// table, whose keys of more than 32 bits (true sums) are read in windows of 2^32 keys, each with
// its high part added.
inline constexpr std::uint64_t kKeyEnd = std::uint64_t{1} << 32;
// Above every key.
inline constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
// A key's sum is its key base plus the key: wrapped sums have keys from -2^31 on; true sums
// (--exact) are keyed from the least sum the values can reach, the sources say which.
inline constexpr std::int64_t kWrappedKeyBase = -(std::int64_t{1} << 31);
// The magnitude of a value: what it moves the keys of the true sums by, whose offsets from the
// least sum are the subset sums of the magnitudes (a negative value left out adds its
// magnitude to the least sum, taken in).
constexpr std::uint32_t magnitude_of(std::int32_t value) {
  return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}
// What adding `delta` to every sum adds to an entry.
constexpr Entry shift_of(std::int32_t delta) {
  return static_cast<Entry>(static_cast<std::uint32_t>(delta)) << 32;
}
// What adding `delta` to every key adds to an entry: its low 32 bits, modulo 2^32.
constexpr Entry key_shift_of(std::uint64_t delta) { return delta << 32; }

// A stretch of a table, read in order.
struct Span {
  const Entry* begin;
  const Entry* end;
  std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

// Where the keys of a sorted table of `size` wrap past the top once `delta` is added to each: the
// first position whose key is at least 2^32 - delta, read as key_at(position); or 0 when none
// does, or all do, and the shifted table is in order as it is. The stored table's runs and the
// wide table's doublings read their tables so, from this position on, circularly.
template <class KeyAt>
std::size_t first_wrapped(std::size_t size, std::uint64_t delta, KeyAt key_at) {
  if (delta == 0 || size == 0) return 0;
  std::size_t from = 0;
  for (std::size_t count = size; count > 0;) {
    const std::size_t half = count / 2;
    if (key_at(from + half) < kKeyEnd - delta) {
      from += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return from == size ? 0 : from;
}

// A sorted table with `shift` added to every sum. Some sums wrap past the top, so the shifted
// entries are sorted again only when read from the first that wraps on, circularly: position p of
// the run is table entry (start + p) mod size. Its keys are those of the entries plus `high`, a
// multiple of 2^32: true sums are read a window of 2^32 keys at a time, each run's entries in
// one window.
class RotatedRun {
 public:
  RotatedRun(const Entry* table, std::size_t size, Entry shift, std::uint64_t high = 0)
      : table_(table), size_(size), shift_(shift), high_(high), start_(first_wrapped()) {}

  Entry shift() const { return shift_; }
  std::uint64_t high() const { return high_; }
  std::size_t size() const { return size_; }
  // Positions from here on are the table's first entries, wrapped past the top.
  std::size_t wrap() const { return size_ - start_; }

  // The shifted entry at position `p`.
  Entry at(std::size_t p) const { return table_[index(p)] + shift_; }
  std::uint64_t key_at(std::size_t p) const { return entry_key(at(p)) + high_; }
  // The greatest shifted entry, at the last position.
  Entry last() const { return at(size_ - 1); }

  // The first position in [from, to) whose key is at least `key`, or `to`.
  std::size_t seek(std::uint64_t key, std::size_t from, std::size_t to) const {
    std::size_t count = to - from;
    while (count > 0) {
      const std::size_t half = count / 2;
      if (key_at(from + half) < key) {
        from += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return from;
  }
  std::size_t seek(std::uint64_t key) const {
    return key - high_ >= kKeyEnd && key >= high_ ? size_ : seek(key, 0, size_);
  }

  // Positions [from, to) as at most two stretches of the table (unshifted), in order.
  void spans(std::size_t from, std::size_t to, Span (&out)[2]) const {
    const std::size_t split = std::clamp(wrap(), from, to);
    const Span none{table_, table_};
    out[0] = from < split ? Span{table_ + start_ + from, table_ + start_ + split} : none;
    out[1] = split < to ? Span{table_ + (split - wrap()), table_ + (to - wrap())} : none;
  }

 private:
  std::size_t index(std::size_t p) const { return p < wrap() ? start_ + p : p - wrap(); }
  std::size_t first_wrapped() const {
    return subset_sums::first_wrapped(size_, entry_key(shift_),
                                      [this](std::size_t p) { return entry_key(table_[p]); });
  }

  const Entry* table_;
  std::size_t size_;
  Entry shift_;
  std::uint64_t high_;
  std::size_t start_;
};

// One merge of two sorted lists, `b` read with `shift` added, equal sums combined, in progress.
// The steps are written without branches on the data: the comparisons of random sums are
// unpredictable. Two merges stepped in turn overlap their latencies (see merge_both).
struct Merge {
  const Entry* a;
  const Entry* a_end;
  const Entry* b;
  const Entry* b_end;
  Entry shift;
  Entry* out;

  // Takes the smaller head, or both heads combined. On locals, so that the stores through `out`
  // leave the merge's state in registers.
  static void step(const Entry*& a, const Entry*& b, Entry shift, Entry*& out) {
    const Entry x = *a;
    const Entry y = *b + shift;
    const Entry x_first = entry_key(x) < entry_key(y);
    const Entry y_first = entry_key(y) < entry_key(x);
    // Masks, not a choice: compilers turn `x_first ? x : y` into a branch as often as not.
    const Entry take_x = Entry{0} - x_first;
    const Entry equal = Entry{0} - ((x_first | y_first) ^ 1);
    *out++ = ((x & take_x) | (y & ~take_x)) + (entry_count(x) & equal);
    a += 1 - y_first;
    b += 1 - x_first;
  }
  // Runs to the end; returns the end of the output.
  Entry* finish() {
    const Entry* x = a;
    const Entry* y = b;
    Entry* o = out;
    while (x != a_end && y != b_end) step(x, y, shift, o);
    o = std::copy(x, a_end, o);
    const Entry s = shift;
    o = std::transform(y, b_end, o, [s](Entry e) { return e + s; });
    a = a_end;
    b = b_end;
    return out = o;
  }
};

// Runs two independent merges to the end, a step of each in turn: each step waits for the
// comparison before it, so one merge alone leaves the processor idle half the time.
inline void merge_both(Merge& m, Merge& n) {
  const Entry *ma = m.a, *mb = m.b, *na = n.a, *nb = n.b;
  Entry *mo = m.out, *no = n.out;
  while (ma != m.a_end && mb != m.b_end && na != n.a_end && nb != n.b_end) {
    Merge::step(ma, mb, m.shift, mo);
    Merge::step(na, nb, n.shift, no);
  }
  m.a = ma, m.b = mb, m.out = mo;
  n.a = na, n.b = nb, n.out = no;
  m.finish();
  n.finish();
}

// Merges `a` with `b` shifted by `shift` into `out`, combining equal sums; returns the end. The
// work is cut at a sum into two merges run side by side.
inline Entry* merge(Span a, Span b, Entry shift, Entry* out) {
  if (a.size() < kSmallestSplitMerge || b.size() < kSmallestSplitMerge) {
    Merge m{a.begin, a.end, b.begin, b.end, shift, out};
    return m.finish();
  }
  // Everything below the middle entry of `a` goes to the first merge, the rest to the second.
  const Entry* const a_mid = a.begin + a.size() / 2;
  const std::uint64_t key = entry_key(*a_mid);
  const Entry* const b_mid =
      std::partition_point(b.begin, b.end, [&](Entry e) { return entry_key(e + shift) < key; });
  Entry* const second = out + (a_mid - a.begin) + (b_mid - b.begin);
  Merge low{a.begin, a_mid, b.begin, b_mid, shift, out};
  Merge high{a_mid, a.end, b_mid, b.end, shift, second};
  merge_both(low, high);
  // Sums combined in the first half leave a gap before the second.
  if (low.out == second) return high.out;
  return std::copy(second, high.out, low.out);
}

}  // namespace subset_sums
