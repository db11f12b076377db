// The summary, the buckets, the histogram and the sum line as numbers: consumers of the walks.
#include "distribution.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <optional>

#include "engine.hpp"
#include "moments.hpp"
#include "sum_line.hpp"

namespace subset_sums {
namespace {

// Calls each(key, count) for every sum of a stretch the walks hand out, in order: the ones
// consumer below share this, and differ only in what they do with a sum.
template <class Each>
struct EachSum {
  Each each;

  void entries(const Entry* begin, const Entry* end, Entry shift) {
    for (const Entry* e = begin; e != end; ++e) {
      const Entry x = *e + shift;
      each(entry_key(x), std::uint64_t{entry_count(x)});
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
  void entries(const Entry* begin, const Entry* end, Entry) {
    sums += static_cast<std::size_t>(end - begin);
  }
  template <class Count>
  void counted(std::uint64_t, const std::uint64_t* marks, const Count*, std::size_t words) {
    for (std::size_t word = 0; word < words; ++word)
      sums += static_cast<std::size_t>(std::popcount(marks[word]));
  }
};

std::int32_t sum_of(std::uint64_t key) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^ 0x80000000u);
}

// Runs job(M, range, walk) for every range of the histogram, on the pool's threads, and
// check() on this thread as the ranges are done, in order. Every job waits for the build.
template <class Job>
void for_each_range(Engine& engine, const Job& job, const Interrupt& check) {
  engine.with_source([&](auto& M) {
    engine.pool().format_in_order(
        M.count(),
        [&](std::size_t range, std::size_t slot, Chunk&) {
          engine.wait_built();
          job(M, range, static_cast<int>(slot));
        },
        [&](std::size_t, const Chunk&) {
          if (check) check();
        });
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

}  // namespace

Summary summarize(const Input& input, const Tuning& tuning, const Interrupt& check) {
  Engine engine(input, tuning, false);
  std::vector<RangeSummary> parts(engine.ranges());  // part r is range r's job's alone
  std::uint64_t reference = 0;
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        RangeSummary& part = parts[range];
        const std::uint64_t wanted = M.reference_count();
        auto take = EachSum{[&part, wanted](std::uint64_t key, std::uint64_t count) {
          if (part.distinct++ == 0) part.first = key;
          part.last = key;
          part.matching += count == wanted ? 1 : 0;
          if (count > part.mode_count) {
            part.mode_count = count;
            part.mode = key;
          }
          part.moments.add(key, count);
        }};
        M.walk_counted(range, walk, take);
      },
      check);
  engine.with_source([&](auto& M) { reference = M.reference_count(); });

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
    if (first) summary.least = sum_of(part.first);
    first = false;
    summary.greatest = sum_of(part.last);
    summary.distinct += part.distinct;
    summary.matching += part.matching;
    // Ties go to the least sum: the first range that has the count.
    if (part.mode_count > summary.mode_count) {
      summary.mode_count = part.mode_count;
      summary.mode = sum_of(part.mode);
    }
    moments += part.moments;
  }
  summary.mean = moments.mean(input.n);
  summary.deviation = moments.deviation(input.n);
  return summary;
}

Buckets bucket(const Input& input, std::uint32_t k, const Tuning& tuning,
               const Interrupt& check) {
  Engine engine(input, tuning, false);
  engine.wait_built();
  std::uint64_t least = 0;
  std::uint64_t greatest = 0;
  engine.with_source([&](auto& M) {
    least = static_cast<std::uint32_t>(M.least()) ^ 0x80000000u;
    greatest = static_cast<std::uint32_t>(M.greatest()) ^ 0x80000000u;
  });
  Buckets buckets;
  const std::uint64_t span = greatest - least + 1;
  const std::uint64_t wanted = std::clamp<std::uint64_t>(k, 1, kMostBins);
  buckets.width = (span + wanted - 1) / wanted;
  const std::size_t count = static_cast<std::size_t>((span + buckets.width - 1) / buckets.width);
  // Added to by every range's job, a bucket at a time: only the buckets a range shares with the
  // next are added to by two.
  std::vector<std::atomic<std::uint64_t>> totals(count);
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        std::size_t at = 0;           // the bucket being added up
        std::uint64_t at_end = 0;     // one past its last key
        std::uint64_t total = 0;
        auto take = EachSum{[&](std::uint64_t key, std::uint64_t c) {
          if (key >= at_end) [[unlikely]] {
            if (total != 0) totals[at].fetch_add(total, std::memory_order_relaxed);
            total = 0;
            at = static_cast<std::size_t>((key - least) / buckets.width);
            at_end = least + (at + 1) * buckets.width;
          }
          total += c;
        }};
        M.walk_counted(range, walk, take);
        if (total != 0) totals[at].fetch_add(total, std::memory_order_relaxed);
      },
      check);
  buckets.counts.resize(count);
  buckets.low.resize(count);
  buckets.high.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    buckets.counts[i] = totals[i].load(std::memory_order_relaxed);
    const std::uint64_t low = least + i * buckets.width;
    buckets.low[i] = sum_of(low);
    buckets.high[i] = sum_of(std::min(low + buckets.width - 1, greatest));
  }
  return buckets;
}

void histogram(const Input& input, const Tuning& tuning,
               const std::function<HistogramRoom(std::size_t distinct)>& room,
               const Interrupt& check) {
  Engine engine(input, tuning, false);
  // Walked twice: once for where each range's sums go, then to put them there.
  std::vector<std::size_t> starts(engine.ranges() + 1);
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        CountSums sums;
        M.walk_counted(range, walk, sums);
        starts[range + 1] = sums.sums;
      },
      check);
  for (std::size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
  const HistogramRoom out = room(starts.back());
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        std::size_t at = starts[range];
        auto take = EachSum{[&](std::uint64_t key, std::uint64_t count) {
          out.sums[at] = sum_of(key);
          out.counts[at++] = count;
        }};
        M.walk_counted(range, walk, take);
      },
      check);
}

void sum_line(const Input& input, const Tuning& tuning, std::int32_t* out,
              const Interrupt& check) {
  const Plan plan = subset_sums::plan(input.n, tuning);
  const SumLine line(input, plan.sum_line_job);
  Layout layout;
  layout.slots = slots_within(plan, 0);
  layout.budget_bytes = plan.chunk_budget;
  Pool pool(plan.threads, layout, tuning.refuse_threads_from);
  pool.format_in_order(
      line.jobs(),
      [&](std::size_t job, std::size_t, Chunk&) { line.sums(job, out + job * line.job_subsets()); },
      [&](std::size_t, const Chunk&) {
        if (check) check();
      });
}

}  // namespace subset_sums
