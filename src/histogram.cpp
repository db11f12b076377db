// Building the stored table by doubling, and cutting the merged runs into ranges.
#include "histogram.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Merges `a` with the shifted entries of `b`, its two spans read one after the other, into
// `out`, combining equal sums; returns the end of what it wrote.
Entry* merge_spans(Span a, const Span (&b)[2], Entry shift, Entry* out) {
  for (Span part : b) {
    out = merge_some(a.begin, a.end, part.begin, part.end, shift, out);
    out = std::transform(part.begin, part.end, out, [shift](Entry e) { return e + shift; });
  }
  return std::copy(a.begin, a.end, out);
}

// Merges the sorted `x` and `y` into `out`, combining equal sums; returns the end.
Entry* merge_two(Span x, Span y, Entry* out) {
  out = merge_some(x.begin, x.end, y.begin, y.end, 0, out);
  out = std::copy(x.begin, x.end, out);
  return std::copy(y.begin, y.end, out);
}

// Positions [from, to) of `table` shifted so that it starts at `start`, as spans of the table.
void circular_spans(const Entry* table, std::size_t size, std::size_t start, std::size_t from,
                    std::size_t to, Span (&spans)[2]) {
  const std::size_t split = size - start;  // positions from here on wrapped to the front
  const auto at = [&](std::size_t position) {
    return position < split ? table + start + position : table + (position - split);
  };
  if (from < split && to > split) {
    spans[0] = {at(from), table + size};
    spans[1] = {table, at(to - 1) + 1};
  } else {
    spans[0] = {at(from), from == to ? at(from) : at(to - 1) + 1};
    spans[1] = {spans[0].end, spans[0].end};
  }
}

// Doublings smaller than this are not worth a thread.
constexpr std::size_t kSmallestSplitDoubling = std::size_t{1} << 16;

// Calls work(p) for every p in [0, parts), each on a thread of its own but the first, which runs
// on the calling thread; where a thread cannot be had, its part runs here too.
template <class Work>
void in_parallel(std::size_t parts, const Work& work) {
  std::vector<std::thread> threads;
  threads.reserve(parts);
  for (std::size_t p = 1; p < parts; ++p) {
    try {
      threads.emplace_back([&work, p] { work(p); });
    } catch (...) {
      work(p);
    }
  }
  work(0);
  for (std::thread& t : threads) t.join();
}

// Whether the system can be asked for pages without their being written.
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr bool kCanPopulate = true;
#else
constexpr bool kCanPopulate = false;
#endif

// Asks the system for the pages of two tables of `bytes` each without writing them (where it can),
// the first table first: the last doubling writes into it.
void populate_pages(const Entry* first, const Entry* second, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const Entry* table : {first, second}) {
    if (table == nullptr) continue;
    const auto from = (reinterpret_cast<std::uintptr_t>(table) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(table) + bytes) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
#else
  (void)first;
  (void)second;
  (void)bytes;
#endif
}

}  // namespace

Histogram::Histogram(const Input& input, std::int32_t stored_levels, std::size_t range_entries)
    : input_(input), stored_levels_(std::clamp(stored_levels, 0, input.n)) {
  const std::size_t capacity = std::size_t{1} << stored_levels_;
  // Left uninitialised: the doublings write every entry before it is read.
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
      runs * capacity, sample_stride_ * ((most_samples + ranges - 1) / ranges + 2 * runs + 2));
}

void Histogram::build(int threads, bool ask_for_pages) {
  // The helper sees only the addresses, taken before the doublings swap the tables, and is done
  // before build() returns.
  std::thread pages;
  if (ask_for_pages && kCanPopulate) {
    const std::size_t bytes = (std::size_t{1} << stored_levels_) * sizeof(Entry);
    try {
      pages = std::thread(populate_pages, scratch_.get(), table_.get(), bytes);
    } catch (const std::system_error&) {
      // Without it the doublings fault the pages in themselves.
    }
  }
  table_[0] = make_entry(0, 1);
  size_ = 1;
  for (std::int32_t level = 1; level <= stored_levels_; ++level) double_table(level, threads);
  if (pages.joinable()) pages.join();
  // The scratch stays until the histogram goes: unmapping it now, while the other threads run,
  // would interrupt every core they run on to flush its TLB (n = 24 on 15 cores: 0.153 s with
  // it kept, 0.174 s freed here).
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
}

void Histogram::double_table(std::int32_t level, int threads) {
  const Run run{shift_of(input_.A[level]), rotation(begin(), size_, shift_of(input_.A[level]))};
  const std::size_t parts =
      size_ < kSmallestSplitDoubling ? 1 : static_cast<std::size_t>(std::max(threads, 1));
  if (parts == 1) {
    Span shifted[2];
    circular_spans(begin(), size_, run.start, 0, size_, shifted);
    size_ = static_cast<std::size_t>(
        merge_spans({begin(), end()}, shifted, run.shift, scratch_.get()) - scratch_.get());
    std::swap(table_, scratch_);
    return;
  }
  // Part p merges the entries with keys from that of table entry p * size / parts to the next
  // part's, of the table and of its shifted copy alike. It cannot write more than it reads, so it
  // writes at the sum of the positions where its two inputs start, into the scratch table; the
  // parts are then copied back into the table one after the other.
  std::vector<std::size_t> a_from(parts + 1), b_from(parts + 1), written(parts), to(parts + 1);
  for (std::size_t p = 0; p < parts; ++p) {
    a_from[p] = p * size_ / parts;
    b_from[p] = p == 0 ? 0 : seek(run, entry_key(table_[a_from[p]]));
  }
  a_from[parts] = b_from[parts] = size_;
  const auto merge = [&](std::size_t p) {
    Span shifted[2];
    circular_spans(begin(), size_, run.start, b_from[p], b_from[p + 1], shifted);
    Entry* const out = scratch_.get() + a_from[p] + b_from[p];
    const Span mine{begin() + a_from[p], begin() + a_from[p + 1]};
    written[p] = static_cast<std::size_t>(merge_spans(mine, shifted, run.shift, out) - out);
  };
  in_parallel(parts, merge);
  for (std::size_t p = 0; p < parts; ++p) to[p + 1] = to[p] + written[p];
  in_parallel(parts, [&](std::size_t p) {
    const Entry* const from = scratch_.get() + a_from[p] + b_from[p];
    std::copy(from, from + written[p], table_.get() + to[p]);
  });
  size_ = to[parts];
}

std::uint64_t Histogram::key_at(const Run& run, std::size_t at) const {
  at += run.start;
  if (at >= size_) at -= size_;
  return entry_key(begin()[at] + run.shift);
}

Histogram::Gathered Histogram::gather(std::size_t range, Entry* scratch) const {
  Gathered found{{{begin(), begin()}, {begin(), begin()}}, 0};
  const std::uint64_t lo = bounds_[range];
  const std::uint64_t hi = bounds_[range + 1];
  if (lo >= hi) return found;
  const auto upto = [&](const Run& run) { return hi >> 32 ? size_ : seek(run, hi); };
  // The part of each run that falls in the range; runs with none are left out.
  struct Part {
    const Run* run;
    std::size_t first, last;
  };
  std::vector<Part> parts;
  std::size_t entries = 0;
  for (const Run& run : runs_) {
    const std::size_t first = seek(run, lo);
    const std::size_t last = upto(run);
    if (first == last) continue;
    parts.push_back({&run, first, last});
    entries += last - first;
  }
  if (parts.empty()) return found;
  if (parts.size() == 1) {  // nothing to merge: read the run where it is
    circular_spans(begin(), size_, parts[0].run->start, parts[0].first, parts[0].last, found.spans);
    found.shift = parts[0].run->shift;
    return found;
  }
  if (entries > most_range_entries_)
    throw std::logic_error("a range of the histogram holds more entries than its bound");
  // The parts, shifted, one after the other in the scratch; `ends` marks where each ends.
  Entry* from = scratch;
  Entry* to = scratch + most_range_entries_;
  std::vector<std::size_t> ends{0};
  for (const Part& part : parts) {
    Span spans[2];
    circular_spans(begin(), size_, part.run->start, part.first, part.last, spans);
    Entry* out = from + ends.back();
    const Entry shift = part.run->shift;
    for (const Span& span : spans)
      out = std::transform(span.begin, span.end, out, [shift](Entry e) { return e + shift; });
    ends.push_back(static_cast<std::size_t>(out - from));
  }
  while (ends.size() > 2) {
    std::vector<std::size_t> merged{0};
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
      const Span x{from + ends[i], from + ends[i + 1]};
      const Span y =
          i + 2 < ends.size() ? Span{from + ends[i + 1], from + ends[i + 2]} : Span{x.end, x.end};
      merged.push_back(static_cast<std::size_t>(merge_two(x, y, to + merged.back()) - to));
    }
    std::swap(from, to);
    ends = std::move(merged);
  }
  return {{{from, from + ends[1]}, {from, from}}, 0};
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

}  // namespace subset_sums
