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

// The walk numbers of a parallel loop over the ranges: a part takes a free one for its range and
// gives it back, so that no two parts walk with the same number at once.
class WalkNumbers {
 public:
  explicit WalkNumbers(std::size_t walks) {
    for (std::size_t w = walks; w-- > 0;) free_.push_back(static_cast<int>(w));
  }
  int take() {
    std::unique_lock lock(mutex_);
    // More threads than walks can only be one more: the engine starts no more than that.
    given_back_.wait(lock, [this] { return !free_.empty(); });
    const int walk = free_.back();
    free_.pop_back();
    return walk;
  }
  void give(int walk) {
    {
      const std::lock_guard lock(mutex_);
      free_.push_back(walk);
    }
    given_back_.notify_one();
  }

 private:
  std::mutex mutex_;                    // guards free_
  std::condition_variable given_back_;  // a walk number was given back
  std::vector<int> free_;
};

// Runs item(i) for every i in [0, items), in any order, on the pool's threads and this one:
// items that write nothing need not wait for the one before them. check(done, in all) is called
// on this thread as it finishes items and once all are done, `done` counting the items finished
// by all threads, as the walk `pass` of `passes` over them; what it or an item throws stops the
// items not yet begun and is rethrown.
template <class Item>
void for_each_item(Pool& pool, std::size_t items, const Item& item, const Check& check,
                   std::size_t pass = 0, std::size_t passes = 1) {
  if (check) check(pass * items, passes * items);
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> stopped{false};
  const std::thread::id caller = std::this_thread::get_id();
  pool.parallel_for(items, [&](std::size_t i) {
    if (stopped.load(std::memory_order_relaxed)) return;
    try {
      item(i);
      const std::size_t done = finished.fetch_add(1) + 1;
      if (check && std::this_thread::get_id() == caller) check(pass * items + done, passes * items);
    } catch (...) {
      stopped = true;
      throw;
    }
  });
  if (check) check((pass + 1) * items, passes * items);
}

// What the engine calls while it builds the histogram: the check, before any item is known.
std::function<void()> while_built(const Check& check) {
  if (!check) return {};
  return [&check] { check(0, 0); };
}

// Runs job(M, range, walk) for every range of the histogram as for_each_item() runs its items,
// once the histogram is built, each range with a walk no other range uses meanwhile.
template <class Job>
void for_each_range(Engine& engine, const Job& job, const Check& check, std::size_t pass = 0,
                    std::size_t passes = 1) {
  engine.wait_built();
  engine.with_source([&](auto& M) {
    WalkNumbers walks(engine.walks());
    for_each_item(
        engine.pool(), M.count(),
        [&](std::size_t range) {
          const int walk = walks.take();
          try {
            job(M, range, walk);
          } catch (...) {
            walks.give(walk);
            throw;
          }
          walks.give(walk);
        },
        check, pass, passes);
  });
}

// What one range of sums gives the summary; put together in order.
struct RangeSummary {
  std::uint64_t distinct = 0;
  std::uint64_t first = 0;  // the least and the greatest key, where distinct > 0
  std::uint64_t last = 0;
  std::uint64_t matching = 0;
  std::uint64_t mode = 0;  // the least key of the greatest count
  std::uint64_t mode_count = 0;
  Moments moments;
};

// The summary of the stretches a walk hands out into a range's part. A stretch is added up in
// locals: the walks hand out most sums in large tallies, and the part in memory would be read
// and written at every one of them.
class SummaryTake {
 public:
  SummaryTake(RangeSummary& part, std::uint64_t reference) : part_(part), reference_(reference) {}

  // A list of entries is added up key by key into the moments, the fewest operations an entry:
  // its sums are counted as the list's length, the moments taken of the keys themselves, no
  // place or total kept ("n = 29 powers --summary, 1 core": as a stretch of places, with the
  // distinct sums and the total counted at every entry, it took a third longer). The moments of
  // keys past 32 bits (true sums) are not used: those come from the values.
  void entries(const Entry* begin, const Entry* end, Entry shift, std::uint64_t high) {
    if (begin == end) return;
    std::uint64_t matching = 0, most = part_.mode_count, mode = 0;
    Moments moments;
    for (const Entry* e = begin; e != end; ++e) {
      const Entry x = *e + shift;
      const std::uint32_t count = entry_count(x);
      matching += count == reference_ ? 1 : 0;
      if (count > most) [[unlikely]] {
        most = count;
        mode = entry_key(x) + high;
      }
      moments.add(entry_key(x), count);
    }
    if (part_.distinct == 0) part_.first = entry_key(*begin + shift) + high;
    part_.last = entry_key(*(end - 1) + shift) + high;
    part_.distinct += static_cast<std::uint64_t>(end - begin);
    part_.matching += matching;
    if (most > part_.mode_count) {
      part_.mode_count = most;
      part_.mode = mode;
    }
    part_.moments += moments;
  }

  template <class Count>
  void counted(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
               std::size_t words) {
    // Byte counts over fewer than 2^16 places keep their sums within a word: 2^16 places of
    // count 255 times a place squared stay below 2^56. Wider counts, or more places, take two.
    if constexpr (sizeof(Count) == 1) {
      if (words <= (std::size_t{1} << 16) / 64) {
        return add_up<std::uint64_t>(lo, marks, counts, words);
      }
    }
    add_up<U128>(lo, marks, counts, words);
  }

 private:
  template <class Sum, class Count>
  void add_up(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
              std::size_t words) {
    std::size_t first_word = 0;
    while (first_word < words && marks[first_word] == 0) ++first_word;
    if (first_word == words) return;
    std::size_t last_word = words - 1;
    while (marks[last_word] == 0) --last_word;
    // In scalars of their own, which the compiler keeps in registers: a struct of them was
    // written back at every mark ("n = 29 random --summary, 1 core").
    std::uint64_t distinct = 0, matching = 0, total = 0, most = part_.mode_count, mode = 0;
    bool new_mode = false;
    Sum places{}, squares{};
    for (std::size_t word = first_word; word <= last_word; ++word) {
      for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
        const std::uint64_t place = 64 * word + static_cast<std::uint64_t>(std::countr_zero(bits));
        const Count count = counts[place];
        ++distinct;
        total += count;
        matching += count == reference_ ? 1 : 0;
        if (count > most) [[unlikely]] {
          most = count;
          mode = place;
          new_mode = true;
        }
        if constexpr (std::is_same_v<Sum, std::uint64_t>) {
          places += count * place;
          squares += count * place * place;
        } else if constexpr (sizeof(Count) <= 4) {
          // A place below 2^16 and a count below 2^32: their product is a word's.
          places += U128(std::uint64_t{count} * place);
          squares += U128::product(count, place * place);
        } else {
          places += U128::product(count, place);
          squares += U128::product(count, place * place);
        }
      }
    }
    if (part_.distinct == 0)
      part_.first =
          lo + 64 * first_word + static_cast<std::uint64_t>(std::countr_zero(marks[first_word]));
    part_.last =
        lo + 64 * last_word + 63 - static_cast<std::uint64_t>(std::countl_zero(marks[last_word]));
    part_.distinct += distinct;
    part_.matching += matching;
    if (new_mode) {
      part_.mode_count = most;
      part_.mode = lo + mode;
    }
    part_.moments.add_from(lo, total, U128(places), U128(squares));
  }

  RangeSummary& part_;
  std::uint64_t reference_;
};

// The mean and the deviation of the true sums, from the values alone: each value is in half the
// subsets, whatever the others are, so the mean is half the values' sum and the variance a
// quarter of the sum of their squares. Both correctly rounded: half a double is exact, and the
// root is that of 4 times the squares over 2^2 subsets.
void exact_moments(const Input& input, Summary& s) {
  std::int64_t sum = 0;  // at most 2^31 values of magnitude 2^31
  U128 squares;          // below 2^93
  for (std::int32_t i = 1; i <= input.n; ++i) {
    const std::int32_t v = input.A[static_cast<std::size_t>(i)];
    sum += v;
    const std::uint64_t m = magnitude_of(v);
    squares += U128(m * m);
  }
  s.mean = static_cast<double>(sum) / 2;
  BigMoments moments;
  const std::uint64_t limbs[2] = {squares.low(), squares.high()};
  moments.squares = Natural(limbs, 2);
  s.deviation = moments.deviation(2);
}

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
  std::vector<RangeSummary> parts(engine.ranges());  // part r is range r's job's alone
  std::uint64_t reference = 0;
  std::int64_t base = 0;
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        SummaryTake take(parts[range], M.reference_count());
        M.walk(range, walk, take);
      },
      check);
  engine.with_source([&](auto& M) {
    reference = M.reference_count();
    base = M.key_base();
  });
  const auto sum_at = [base](std::uint64_t key) { return base + static_cast<std::int64_t>(key); };

  Summary summary;
  summary.values = input.n;
  summary.subsets = std::uint64_t{1} << input.n;
  summary.reference = reference;
  summary.distinct = 0;
  summary.matching = 0;
  summary.mode_count = 0;
  Moments moments;
  bool first = true;
  for (const RangeSummary& part : parts) {
    if (part.distinct == 0) continue;
    if (first) summary.least = sum_at(part.first);
    first = false;
    summary.greatest = sum_at(part.last);
    summary.distinct += part.distinct;
    summary.matching += part.matching;
    // Ties go to the least sum: the first range that has the count.
    if (part.mode_count > summary.mode_count) {
      summary.mode_count = part.mode_count;
      summary.mode = sum_at(part.mode);
    }
    moments += part.moments;
  }
  summary.mean = moments.mean(input.n);
  summary.deviation = moments.deviation(input.n);
  if (input.exact) exact_moments(input, summary);
  return summary;
}

Bins bins(const Input& input, std::uint32_t k, const Tuning& tuning, const Check& check) {
  Engine engine(input, tuning, {}, while_built(check));
  engine.wait_built();
  std::uint64_t least = 0;
  std::uint64_t greatest = 0;
  std::int64_t base = 0;
  engine.with_source([&](auto& M) {
    least = M.least_key();
    greatest = M.greatest_key();
    base = M.key_base();
  });
  Bins made;
  const std::uint64_t span = greatest - least + 1;
  const std::uint64_t wanted = std::clamp<std::uint64_t>(k, 1, kMostBins);
  made.width = (span + wanted - 1) / wanted;
  const std::size_t count = static_cast<std::size_t>((span + made.width - 1) / made.width);
  made.low.resize(count);
  made.high.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t low = least + i * made.width;
    made.low[i] = base + static_cast<std::int64_t>(low);
    made.high[i] = base + static_cast<std::int64_t>(std::min(low + made.width - 1, greatest));
  }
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
    // The runs' bins from their edges: a search per edge in every run, no walk.
    runs->count_bins();
    std::vector<std::uint64_t> edges(count + 1);
    for (std::size_t i = 0; i <= count; ++i) edges[i] = std::min(least + i * made.width, greatest + 1);
    const std::size_t items = std::min<std::size_t>(runs->runs(), 64 * engine.walks());
    std::mutex mutex;  // guards totals
    std::vector<std::uint64_t> totals(count, 0);
    for_each_item(
        engine.pool(), items,
        [&](std::size_t item) {
          std::vector<std::uint64_t> part(count, 0);
          runs->add_bins(runs->runs() * item / items, runs->runs() * (item + 1) / items, edges,
                         part.data());
          const std::lock_guard lock(mutex);
          for (std::size_t i = 0; i < count; ++i) totals[i] += part[i];
        },
        check);
    made.counts = std::move(totals);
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
