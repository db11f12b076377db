// The real pieces against the plain model over many random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model.hpp"
#include "output.hpp"
#include "pool.hpp"
#include "ranges.hpp"
#include "stored_table.hpp"
#include "tool.hpp"

namespace {

// The tool's stdout for `values` with the work cut up as `tuning` says.
std::string output_with(const std::vector<std::int32_t>& values, const subset_sums::Tuning& tuning);

std::string input_text(const std::vector<std::int32_t>& values) {
  std::string text = std::to_string(values.size());
  for (std::int32_t v : values) {
    text += ' ';
    text += std::to_string(v);
  }
  return text;
}

std::string output_with(const std::vector<std::int32_t>& values,
                        const subset_sums::Tuning& tuning) {
  std::istringstream in(input_text(values));
  subset_sums::StringSink out;
  std::ostringstream err;
  EXPECT_EQ(subset_sums::run(in, out, err, tuning), 0);
  EXPECT_EQ(err.str(), "");
  return out.text;
}

// Small jobs on a few threads: every sum-line job a few numbers, every range a few entries walked
// a few at a time, every doubling cut, so that jobs, pieces and merges end inside runs of equal
// sums, at the wrap of a shifted run and at the greatest sum.
subset_sums::Tuning small_jobs(int threads, std::int32_t stored_levels, std::size_t sum_line_job,
                               std::size_t range_entries, std::size_t piece_entries = 0) {
  subset_sums::Tuning tuning;
  tuning.threads = threads;
  tuning.stored_levels = stored_levels;
  tuning.sum_line_job = sum_line_job;
  tuning.range_entries = range_entries;
  tuning.piece_entries = piece_entries;
  tuning.smallest_cut = 1;
  return tuning;
}

// Draws values of each kind that makes the merges work differently.
class Values {
 public:
  explicit Values(unsigned seed) : rng_(seed) {}

  std::vector<std::int32_t> draw(std::size_t n, int kind) {
    std::vector<std::int32_t> values(n);
    for (auto& v : values) v = one(kind);
    return values;
  }

 private:
  std::int32_t one(int kind) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    switch (kind) {
      case 0:  // tiny range: many equal sums
        return uniform(-3, 3);
      case 1:  // the whole range: almost every sum distinct, and many wrap
        return uniform(lo, hi);
      case 2:  // near both bounds: sums wrap at nearly every step
        return uniform(0, 1) ? uniform(hi - 8, hi) : uniform(lo, lo + 8);
      case 3:  // zeros with a few others: few keys with large counts
        return uniform(0, 3) == 0 ? uniform(-5, 5) : 0;
      default:  // powers of two: every sum distinct
        return std::int32_t{1} << uniform(0, 30);
    }
  }
  std::int32_t uniform(std::int32_t a, std::int32_t b) {
    return std::uniform_int_distribution<std::int32_t>(a, b)(rng_);
  }
  std::mt19937 rng_;
};

TEST(Differential, WholeToolMatchesModel) {
  // The tool as main runs it, on one thread, on a few, and on as many as take the many-thread
  // choices (fewer stored values, every doubling cut).
  Values values(20261220);
  for (int round = 0; round < 300; ++round) {
    const auto drawn = values.draw(round % 20, round % 5);
    for (int threads : {1, 4, 9}) {
      subset_sums::Tuning tuning;
      tuning.threads = threads;
      ASSERT_EQ(output_with(drawn, tuning), model::output(drawn))
          << input_text(drawn) << " on " << threads << " threads";
    }
  }
}

TEST(Differential, EveryCutOfTheWorkMatchesModel) {
  // Every split between stored and streamed values (none streamed, one, all but one, all), each
  // with jobs of a few numbers and ranges of a few entries, on one to three threads.
  Values values(7);
  for (int round = 0; round < 120; ++round) {
    const auto drawn = values.draw(static_cast<std::size_t>(round % 11), round % 5);
    const std::string expected = model::output(drawn);
    const std::int32_t n = static_cast<std::int32_t>(drawn.size());
    const int threads = 1 + round % 3;
    for (std::int32_t stored = 0; stored <= n + 1; ++stored)
      for (const auto& [sum_line_job, range_entries, piece_entries] :
           {std::tuple<std::size_t, std::size_t, std::size_t>{1, 1, 1}, {4, 3, 5}, {64, 7, 0}})
        ASSERT_EQ(output_with(drawn, small_jobs(threads, stored, sum_line_job, range_entries,
                                                piece_entries)),
                  expected)
            << input_text(drawn) << " with " << stored << " stored, jobs of " << sum_line_job
            << " subsets and " << range_entries << " entries in pieces of " << piece_entries
            << ", on " << threads << " threads";
  }
}

TEST(Differential, BuildCutIntoMergesMatchesOne) {
  // Large enough that the last doublings are cut into merges on the pool, at every kind of key.
  Values values(29);
  for (int kind = 0; kind < 5; ++kind) {
    const auto drawn = values.draw(18, kind);
    subset_sums::Input input;
    input.n = 18;
    std::copy(drawn.begin(), drawn.end(), input.A.begin() + 1);
    std::vector<subset_sums::Entry> tables[2];
    for (int threads : {1, 5}) {
      subset_sums::StoredTable table(input, 18);
      subset_sums::Pool pool(threads, {});
      table.build(pool, {threads == 1 ? std::size_t{1} : 7, 1 << 10, false});
      tables[threads > 1].assign(table.data(), table.data() + table.size());
    }
    ASSERT_EQ(tables[0], tables[1]) << input_text(drawn);
  }
}

TEST(Differential, ThreadsThatCannotStartChangeNoByte) {
  // The pool goes on with the threads that started, down to none but the calling one.
  Values values(14);
  const auto drawn = values.draw(14, 1);
  const std::string expected = model::output(drawn);
  for (int started : {0, 1, 2, 5}) {
    subset_sums::Tuning tuning = small_jobs(6, 10, 64, 100);
    tuning.refuse_threads_from = started;
    ASSERT_EQ(output_with(drawn, tuning), expected) << started << " threads started";
  }
}

TEST(Differential, ExtremeShapes) {
  const std::vector<std::vector<std::int32_t>> cases = {
      std::vector<std::int32_t>(16, 0),                                 // one key, count 2^16
      {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192},  // all distinct
      std::vector<std::int32_t>(12, std::numeric_limits<std::int32_t>::max()),
      std::vector<std::int32_t>(12, std::numeric_limits<std::int32_t>::min()),
  };
  for (const auto& values : cases) {
    const std::string expected = model::output(values);
    const std::int32_t n = static_cast<std::int32_t>(values.size());
    for (std::int32_t stored : {0, 3, n, 25})
      for (int threads : {1, 5})
        ASSERT_EQ(output_with(values, small_jobs(threads, stored, 16, 999)), expected)
            << input_text(values) << " " << stored << " stored, " << threads << " threads";
  }
}

TEST(Differential, WithoutTheSumLineTheRestMatchesModel) {
  // The report's jobs first in the list, on threads that have no sum line to write meanwhile.
  Values values(31);
  subset_sums::RunOptions no_sum_line;
  no_sum_line.sum_line = false;
  for (int kind = 0; kind < 5; ++kind)
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{13}}) {
      const auto drawn = values.draw(n, kind);
      const std::string full = model::output(drawn);
      for (int threads : {1, 4}) {
        std::istringstream in(input_text(drawn));
        subset_sums::StringSink out;
        std::ostringstream err;
        ASSERT_EQ(subset_sums::run(in, out, err, small_jobs(threads, 5, 4, 3, 2), no_sum_line), 0);
        ASSERT_EQ(out.text, full.substr(full.find('\n') + 1))
            << input_text(drawn) << " on " << threads << " threads";
      }
    }
}

}  // namespace
