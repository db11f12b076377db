// The summary, the bins, the histogram and the sum line as numbers: consumers of the walks.
#include "distribution.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include "big_moments.hpp"
#include "engine.hpp"
#include "moments.hpp"
#include "range_loop.hpp"
#include "shares.hpp"
#include "sum_line.hpp"

namespace subset_sums {
namespace {

// Calls each(key, count) for every sum of a stretch the walks hand out, in order: the consumers
// that need no more than a sum at a time.
template <class Each>
struct EachSum {
  Each each;

  void entries(const Entry* begin, const Entry* end, Entry shift, std::uint64_t high) {
    for (const Entry* e = begin; e != end; ++e) {
      const Entry x = *e + shift;
      each(entry_key(x) + high, std::uint64_t{entry_count(x)});
    }
  }
  template <class Count>
  void counted(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
               std::size_t words) {
    for (std::size_t word = 0; word < words; ++word)
      for (std::uint64_t m = marks[word]; m != 0; m &= m - 1) {
        const std::size_t place = 64 * word + static_cast<std::size_t>(std::countr_zero(m));
        each(lo + place, std::uint64_t{counts[place]});
      }
  }
};
template <class Each>
EachSum(Each) -> EachSum<Each>;

// Only how many sums a stretch holds.
struct CountSums {
  std::size_t sums = 0;
  void entries(const Entry* begin, const Entry* end, Entry, std::uint64_t) {
    sums += static_cast<std::size_t>(end - begin);
  }
  template <class Count>
  void counted(std::uint64_t, const std::uint64_t* marks, const Count*, std::size_t words) {
    for (std::size_t word = 0; word < words; ++word)
      sums += static_cast<std::size_t>(std::popcount(marks[word]));
  }
};

// The parallel loops over items and ranges (range_loop.hpp), shared with the shares' own.
using range_loop::for_each_item;
using range_loop::for_each_range;
using range_loop::while_built;

// Counts of `words` words, compared from the top.
int compare(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
  for (std::size_t i = words; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// to += from, both of `words` words; the sum fits.
void add_to(std::uint64_t* to, const std::uint64_t* from, std::size_t words) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint64_t s = to[i] + from[i];
    const std::uint64_t t = s + carry;
    carry = static_cast<std::uint64_t>(s < to[i]) | static_cast<std::uint64_t>(t < s);
    to[i] = t;
  }
}

// Calls each(key, count) for every sum of the dense table, in order, counts of many words.
template <class Each>
void each_sum(const DenseTable& dense, const Each& each) {
  for (std::size_t r = 0; r < dense.count(); ++r) dense.each_in(r, each);
}

// The summary where counts take more than a word: the dense table is the form, and its distinct
// sums few enough (a span below 2^32, far fewer in practice) to be added up on one thread.
Summary summarize_big(const Input& input, const DenseTable& dense) {
  const std::size_t words = dense.words();
  Summary s;
  s.values = input.n;
  s.subsets = 0;
  s.distinct = 0;
  s.matching = 0;
  s.reference = 0;
  s.mode_count = 0;
  s.big_reference.assign(dense.reference_words(), dense.reference_words() + words);
  s.big_mode_count.assign(words, 0);
  s.least = dense.least();
  s.greatest = dense.greatest();
  const std::int64_t base = dense.key_base();
  BigMoments moments;
  each_sum(dense, [&](std::uint64_t key, const std::uint64_t* count) {
    ++s.distinct;
    if (compare(count, s.big_reference.data(), words) == 0) ++s.matching;
    if (compare(count, s.big_mode_count.data(), words) > 0) {
      std::copy(count, count + words, s.big_mode_count.begin());
      s.mode = base + static_cast<std::int64_t>(key);
    }
    moments.add(key, count, words);
  });
  s.mean = moments.mean(input.n);
  s.deviation = moments.deviation(input.n);
  if (input.exact) exact_moments(input, s);
  return s;
}

}  // namespace

Summary summarize(const Input& input, const Tuning& tuning, const Check& check) {
  Engine engine(input, tuning, {}, while_built(check));
  if (engine.big_counts()) return summarize_big(input, *engine.dense());
  // Every range is one share, put together in order (shares.hpp).
  const SummaryShare whole = summarize_ranges(engine, 0, engine.ranges(), check);
  return summary_of(input, engine, whole);
}

Bins bins(const Input& input, std::uint32_t k, const Tuning& tuning, const Check& check) {
  Engine engine(input, tuning, {}, while_built(check));
  // The width and the edges (shares.hpp), the counts all zero.
  Bins made = empty_bins(engine, k);
  const std::size_t count = made.counts.size();
  const std::uint64_t least = engine.with_source([](auto& M) { return M.least_key(); });
  if (engine.big_counts()) {
    // Counts of many words: the dense table's sums added up into the bins on this thread.
    const DenseTable& dense = *engine.dense();
    made.words = dense.words();
    made.counts.assign(count * made.words, 0);
    each_sum(dense, [&](std::uint64_t key, const std::uint64_t* c) {
      add_to(made.counts.data() + (key - least) / made.width * made.words, c, made.words);
    });
    return made;
  }
  if (Ranges* runs = engine.runs()) {
    // The runs' bins from their edges, every run one share (shares.hpp).
    add_run_bins(engine, made, 0, runs->runs(), check);
    return made;
  }
  // Added to by every range's job, a bin at a time: only the bins a range shares with the
  // next are added to by two.
  std::vector<std::atomic<std::uint64_t>> totals(count);
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        std::size_t at = 0;        // the bin being added up
        std::uint64_t at_end = 0;  // one past its last key
        std::uint64_t total = 0;
        auto take = EachSum{[&](std::uint64_t key, std::uint64_t c) {
          if (key >= at_end) [[unlikely]] {
            if (total != 0) totals[at].fetch_add(total, std::memory_order_relaxed);
            total = 0;
            at = static_cast<std::size_t>((key - least) / made.width);
            at_end = least + (at + 1) * made.width;
          }
          total += c;
        }};
        M.walk(range, walk, take);
        if (total != 0) totals[at].fetch_add(total, std::memory_order_relaxed);
      },
      check);
  made.counts.resize(count);
  for (std::size_t i = 0; i < count; ++i) made.counts[i] = totals[i].load(std::memory_order_relaxed);
  return made;
}

void histogram(const Input& input, const Tuning& tuning,
               const std::function<HistogramRoom(std::size_t distinct, std::size_t words)>& room,
               const Check& check) {
  Engine engine(input, tuning, {}, while_built(check));
  if (engine.big_counts()) {
    const DenseTable& dense = *engine.dense();
    const std::size_t words = dense.words();
    const HistogramRoom out = room(dense.size(), words);
    const std::int64_t base = dense.key_base();
    std::size_t at = 0;
    each_sum(dense, [&](std::uint64_t key, const std::uint64_t* count) {
      out.put(at, base + static_cast<std::int64_t>(key));
      std::copy(count, count + words, out.counts + at++ * words);
    });
    return;
  }
  // Walked twice: once for where each range's sums go, then to put them there.
  std::vector<std::size_t> starts(engine.ranges() + 1);
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        CountSums sums;
        M.walk(range, walk, sums);
        starts[range + 1] = sums.sums;
      },
      check, 0, 2);
  for (std::size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
  const HistogramRoom out = room(starts.back(), 1);
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        std::size_t at = starts[range];
        const std::int64_t base = M.key_base();
        auto take = EachSum{[&](std::uint64_t key, std::uint64_t count) {
          out.put(at, base + static_cast<std::int64_t>(key));
          out.counts[at++] = count;
        }};
        M.walk(range, walk, take);
      },
      check, 1, 2);
}

namespace {

template <class Sum>
void sums_in_order(const Input& input, const Tuning& tuning, Sum* out, const Check& check) {
  const Plan plan = subset_sums::plan(input.n, tuning);
  const SumLine line(input, plan.sum_line_job);
  // No chunk is written: the pool's loop alone.
  Layout layout;
  layout.budget_bytes = plan.chunk_budget;
  Pool pool(threads_within(plan, slots_within(plan, 0)), layout, tuning.refuse_threads_from);
  for_each_item(
      pool, line.jobs(), [&](std::size_t job) { line.sums(job, out + job * line.job_subsets()); },
      check);
}

}  // namespace

void sum_line(const Input& input, const Tuning& tuning, std::int32_t* out, const Check& check) {
  sums_in_order(input, tuning, out, check);
}

void sum_line(const Input& input, const Tuning& tuning, std::int64_t* out, const Check& check) {
  sums_in_order(input, tuning, out, check);
}

}  // namespace subset_sums
