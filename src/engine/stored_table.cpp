// The doublings: cut by sum into merges, each written where nothing before it can reach.
#include "stored_table.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "pool.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace subset_sums {

StoredTable::StoredTable(const Input& input, std::int32_t levels)
    : input_(input), levels_(std::clamp(levels, 0, input.n)) {
  const std::size_t capacity = std::size_t{1} << levels_;
  // Left uninitialised: the doublings write every entry before it is read.
  table_ = allocate(capacity);
  if (levels_ > 0) other_ = allocate(capacity);
}

namespace {

// Tables are aligned to this, the size of a large page of x86-64 and of most ARM systems.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

StoredTable::Table StoredTable::allocate(std::size_t entries) {
  const std::size_t bytes = entries * sizeof(Entry);
  const bool large = bytes >= kLargePage;
  Entry* const table = static_cast<Entry*>(
      large ? ::operator new (bytes, std::align_val_t{kLargePage}) : ::operator new(bytes));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // The entries a table fills are written in large pages: a fault per 2 MiB rather than per
  // 4 KiB, and fewer address translations for the walks to miss. All but the first: an input
  // whose sums combine into a few entries writes only the start of the table, and the first
  // large page would take 2 MiB for them. A refusal changes nothing.
  if (bytes >= 2 * kLargePage)
    ::madvise(reinterpret_cast<char*>(table) + kLargePage, (bytes / kLargePage - 1) * kLargePage,
              MADV_HUGEPAGE);
#endif
  return Table(table, FreeTable{large});
}

void FreeTable::operator()(Entry* table) const {
  if (aligned) {
    ::operator delete (table, std::align_val_t{kLargePage});
  } else {
    ::operator delete(table);
  }
}

namespace {

// Whether the system can be asked for pages without their being written.
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr bool kCanAskForPages = true;
#else
constexpr bool kCanAskForPages = false;
#endif

// Asks the system for the pages of [begin, end) as if they were written, without writing them.
void ask_for_pages(const Entry* begin, const Entry* end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
  const auto to = reinterpret_cast<std::uintptr_t>(end) / page * page;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)end;
#endif
}

// Thrown from the build once the jobs it is for have failed: nothing will read the table.
struct BuildStopped {};

// A doubling of a table smaller than this is over before another thread could ask for its pages.
constexpr std::size_t kAskForPagesFrom = std::size_t{1} << 16;

}  // namespace

void StoredTable::build(Pool& pool, const Spread& spread, const std::function<void()>& between) {
  // The empty subset: sum 0, or for true sums the least, key 0.
  table_[0] = input_.exact ? Entry{1} : make_entry(0, 1);
  size_ = 1;
  windows_ = {0, 1};
  const bool ask = spread.ask_for_pages && kCanAskForPages && spread.parts == 1;
  for (std::int32_t level = 1; level <= levels_; ++level) {
    // A reader gone or a write failed: the threads stop within a doubling.
    if (pool.jobs_failed()) throw BuildStopped{};
    if (between) between();
    const std::size_t parts =
        size_ < spread.smallest_cut
            ? 1
            : std::clamp<std::size_t>(size_ / spread.smallest_merge, 1, spread.parts);
    const bool last = level == levels_;
    const std::uint32_t delta = input_.exact ? magnitude_of(input_.A[level])
                                             : static_cast<std::uint32_t>(input_.A[level]);
    const auto doubling = [&] { double_table(delta, pool, parts, last); };
    if (!ask || size_ < kAskForPagesFrom) {
      doubling();
      continue;
    }
    // An uncut doubling writes at most twice the table's entries into the other table, and the
    // next at most four times them into this one past its entries: a free thread asks for those
    // pages while this one merges, so that this merge and the next do not stop at every page's
    // first touch. Never more than four times what the table holds, however many entries the
    // table could hold: sums that combine leave the rest untouched.
    const Entry* const out = other_.get();
    const Entry* const here = table_.get();
    const std::size_t size = size_;
    const std::size_t capacity = std::size_t{1} << levels_;
    pool.alongside(doubling, [=] {
      ask_for_pages(out, out + 2 * size);
      if (!last) ask_for_pages(here + size, here + std::min(4 * size, capacity));
    });
  }
  // Its pages are of no more use, and the report's chunks grow into what they free.
  other_.reset();
}

namespace {

// One merge of a doubling, the stretch a cut gives it: where its inputs start (the next merge's
// start is where they end), and the entries it wrote.
struct Cut {
  std::size_t a_from, b_from;
  std::size_t written;
  // A merge writes no more than it reads, so it writes at the sum of its two starts.
  std::size_t out_at() const { return a_from + b_from; }
};

// Every second of `keys`, sorted: of the keys at even steps through a table and as many through
// its shifted copy, those at about even steps through both. Where the copy lies above the table
// (the sums of values that never wrap, powers of two) the table's steps alone would leave all of
// the copy to one merge.
std::vector<std::uint64_t> every_second(std::vector<std::uint64_t> keys) {
  std::sort(keys.begin(), keys.end());
  std::vector<std::uint64_t> kept;
  for (std::size_t i = 1; i < keys.size(); i += 2) kept.push_back(keys[i]);
  return kept;
}

// The doubling of table `a` (`size` entries) with its shifted copy `b`, cut by sum into about
// `parts` merges: at even steps through both together, and where the copy wraps, so that each
// merge reads one stretch of it. A last merge starting at the ends closes the list.
std::vector<Cut> cut_into_merges(const Entry* a, std::size_t size, const RotatedRun& b,
                                 std::size_t parts) {
  std::vector<std::uint64_t> steps;
  for (std::size_t p = 1; p < parts; ++p) {
    const auto i = static_cast<std::size_t>(std::uint64_t{p} * size / parts);
    steps.push_back(entry_key(a[i]));
    steps.push_back(b.key_at(i));
  }
  std::vector<std::uint64_t> cuts = every_second(std::move(steps));
  if (b.wrap() > 0 && b.wrap() < size) cuts.push_back(b.key_at(b.wrap()));
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<Cut> merges(cuts.size() + 2);
  for (std::size_t i = 1; i <= cuts.size(); ++i) {
    const std::uint64_t key = cuts[i - 1];
    const Entry* const at =
        std::partition_point(a, a + size, [key](Entry e) { return entry_key(e) < key; });
    merges[i] = {static_cast<std::size_t>(at - a), b.seek(key), 0};
  }
  merges.back() = {size, size, 0};
  return merges;
}

// The doubling of a table of true sums' keys by `delta`, cut as cut_into_merges() cuts one of
// wrapped sums, and at the first key of every window: each merge then reads one stretch of the
// table and one of its shifted copy, both in one window and in order. A shifted entry of window
// t stays in it or, from the first whose low key passes 2^32 - delta on, goes to window t + 1.
// window_cuts[h] is set to the first merge of window h.
std::vector<Cut> cut_windows(const Entry* a, const std::vector<std::size_t>& windows,
                             std::uint32_t delta, std::size_t parts,
                             std::vector<std::size_t>& window_cuts) {
  const std::size_t size = windows.back();
  const std::size_t had = windows.size() - 1;
  const std::uint64_t top =
      (static_cast<std::uint64_t>(had - 1) << 32) + entry_key(a[size - 1]) + delta;
  const auto count = static_cast<std::size_t>(top >> 32) + 1;
  const Entry shift = key_shift_of(delta);
  // Where the shifted copy's window h starts: after the entries of window h - 1 that stay in it.
  const auto b_start = [&](std::size_t h) -> std::size_t {
    if (h == 0) return 0;
    if (h > had) return size;
    return static_cast<std::size_t>(
        std::partition_point(a + windows[h - 1], a + windows[h],
                             [delta](Entry e) { return entry_key(e) < kKeyEnd - delta; }) -
        a);
  };
  const auto a_start = [&](std::size_t h) { return h < had ? windows[h] : size; };
  std::vector<std::size_t> b_starts(count + 1);
  for (std::size_t h = 0; h <= count; ++h) b_starts[h] = b_start(h);
  // The window an entry at position i lies in, of the table or of its copy.
  const auto window_of = [](const std::vector<std::size_t>& starts, std::size_t i) {
    return static_cast<std::uint64_t>(std::upper_bound(starts.begin(), starts.end(), i) -
                                      starts.begin() - 1);
  };
  // Cuts at even steps through both together, each in its window: a window and a key in one.
  std::vector<std::uint64_t> steps;
  for (std::size_t p = 1; p < parts; ++p) {
    const auto i = static_cast<std::size_t>(std::uint64_t{p} * size / parts);
    steps.push_back((window_of(windows, i) << 32) + entry_key(a[i]));
    steps.push_back((window_of(b_starts, i) << 32) + entry_key(a[i] + shift));
  }
  std::vector<std::vector<std::uint64_t>> keys(count);
  for (const std::uint64_t step : every_second(std::move(steps)))
    keys[step >> 32].push_back(step & (kKeyEnd - 1));
  std::vector<Cut> merges;
  window_cuts.assign(count, 0);
  for (std::size_t h = 0; h < count; ++h) {
    const std::size_t a_from = a_start(h), a_to = a_start(h + 1);
    const std::size_t b_from = b_starts[h], b_to = b_starts[h + 1];
    window_cuts[h] = merges.size();
    merges.push_back({a_from, b_from, 0});
    std::sort(keys[h].begin(), keys[h].end());
    keys[h].erase(std::unique(keys[h].begin(), keys[h].end()), keys[h].end());
    for (const std::uint64_t key : keys[h]) {
      const Entry* const at = std::partition_point(
          a + a_from, a + a_to, [key](Entry e) { return entry_key(e) < key; });
      const Entry* const b_at = std::partition_point(
          a + b_from, a + b_to, [key, shift](Entry e) { return entry_key(e + shift) < key; });
      merges.push_back({static_cast<std::size_t>(at - a), static_cast<std::size_t>(b_at - a), 0});
    }
  }
  merges.push_back({size, size, 0});
  return merges;
}

// The last doubling's gaps closed side by side, in `out` itself: copied back, both tables would
// end up written in full, the peak of the run's memory; in place, the first keeps the half that
// the doubling before wrote. A merge's entries move towards the front by its shift, the gaps
// before it. When no merge moves by more than its own length, each one's new place overwrites
// only its own entries and the end of the one before, as long as that shift: those ends are put
// aside in `spare` first (the first table: its entries are all merged, its pages written
// already), then every merge moves on its own. Returns false, changing nothing, when the moves
// are not all that short or the ends do not fit in the `spare_size` entries of `spare`.
bool close_gaps_side_by_side(const std::vector<Cut>& merges, const std::vector<std::size_t>& to,
                             Entry* out, Entry* spare, std::size_t spare_size, Pool& pool) {
  const std::size_t count = merges.size() - 1;
  // Merge i's end, as long as its shift, goes aside at aside[i], after those before it.
  std::vector<std::size_t> aside(count + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t shift = merges[i].out_at() - to[i];
    if (shift > merges[i].written) return false;
    aside[i + 1] = aside[i] + shift;
  }
  if (aside[count] > spare_size) return false;
  const Entry* const merged = out;
  // Merge i's entries from its new end, to[i + 1], on are the ones the next merge writes over.
  pool.parallel_for(count, [&](std::size_t i) {
    std::copy(merged + to[i + 1], merged + merges[i].out_at() + merges[i].written,
              spare + aside[i]);
  });
  pool.parallel_for(count, [&](std::size_t i) {
    if (merges[i].out_at() == to[i]) return;  // before the first gap: where it belongs already
    // Forwards: the new place is before the old one.
    Entry* const end = std::copy(merged + merges[i].out_at(), merged + to[i + 1], out + to[i]);
    std::copy(spare + aside[i], spare + aside[i + 1], end);
  });
  return true;
}

// The gaps closed in `out` on this thread, front to back: each merge moves towards the front,
// never past the one before.
void close_gaps_in_place(const std::vector<Cut>& merges, const std::vector<std::size_t>& to,
                         Entry* out) {
  for (std::size_t i = 1; i + 1 < merges.size(); ++i) {
    const Entry* const from = out + merges[i].out_at();
    // Merges before the first gap are where they belong already.
    if (from != out + to[i]) std::copy(from, from + merges[i].written, out + to[i]);
  }
}

}  // namespace

void StoredTable::double_table(std::uint32_t delta, Pool& pool, std::size_t parts, bool last) {
  const Entry* const a = table_.get();
  const Entry shift = key_shift_of(delta);
  // Wrapped sums: the shifted copy read from its first wrapped entry on, circularly. True sums:
  // each window's stretch of it in order where it is.
  const RotatedRun b(a, input_.exact ? 0 : size_, shift);
  std::vector<std::size_t> window_cuts;
  std::vector<Cut> merges = input_.exact ? cut_windows(a, windows_, delta, parts, window_cuts)
                                         : cut_into_merges(a, size_, b, parts);
  const std::size_t count = merges.size() - 1;

  Entry* const out = other_.get();
  const auto merge_one = [&](std::size_t i) {
    Cut& merge = merges[i];
    const Cut& next = merges[i + 1];
    Span stretch{a + merge.b_from, a + next.b_from};
    if (!input_.exact) {
      Span shifted[2];
      b.spans(merge.b_from, next.b_from, shifted);
      stretch = shifted[0].size() > 0 ? shifted[0] : shifted[1];
    }
    Entry* const at = out + merge.out_at();
    merge.written = static_cast<std::size_t>(
        subset_sums::merge({a + merge.a_from, a + next.a_from}, stretch, shift, at) - at);
  };
  if (parts == 1) {
    for (std::size_t i = 0; i < count; ++i) merge_one(i);
  } else {
    pool.parallel_for(count, merge_one);
  }

  // Sums combined in a merge leave a gap after it: merge i's entries belong at to[i].
  std::vector<std::size_t> to(count + 1, 0);
  bool gaps = false;
  for (std::size_t i = 0; i < count; ++i) {
    to[i + 1] = to[i] + merges[i].written;
    if (i + 1 < count) gaps = gaps || to[i + 1] != merges[i + 1].out_at();
  }
  const std::size_t read = size_;
  size_ = to[count];
  if (input_.exact) {
    windows_.resize(window_cuts.size() + 1);
    for (std::size_t h = 0; h < window_cuts.size(); ++h) windows_[h] = to[window_cuts[h]];
    windows_.back() = size_;
  } else {
    windows_ = {0, size_};
  }
  if (gaps &&
      !(last && parts > 1 && close_gaps_side_by_side(merges, to, out, table_.get(), read, pool))) {
    if (parts > 1 && !last) {
      // Back into the first table, whose entries are all merged by now, each merge on its own.
      pool.parallel_for(count, [&](std::size_t i) {
        const Entry* const from = out + merges[i].out_at();
        std::copy(from, from + merges[i].written, table_.get() + to[i]);
      });
      return;
    }
    close_gaps_in_place(merges, to, out);
  }
  std::swap(table_, other_);
}

}  // namespace subset_sums
