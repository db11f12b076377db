// The real pieces against the plain model over many random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "forced_path.hpp"
#include "model.hpp"
#include "output.hpp"
#include "pool.hpp"
#include "ranges.hpp"
#include "stored_table.hpp"
#include "sums_text.hpp"
#include "tool.hpp"

namespace {

using Values = std::vector<std::int32_t>;
using subset_sums::Tuning;


// The tool's stdout for `values` with the work cut up as `tuning` says.
std::string output_with(const Values& values, const Tuning& tuning) {
  std::istringstream in(model::input(values));
  subset_sums::StringSink out;
  std::ostringstream err;
  EXPECT_EQ(subset_sums::run(in, out, err, tuning), 0);
  EXPECT_EQ(err.str(), "");
  return out.text;
}

// "" when `got` is `want`; otherwise where the two part, with a few bytes of each from there.
// Outputs run to megabytes: a full diff of two would take more memory than the run.
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) +
         " are right, first wrong at byte " + std::to_string(at) + ": \"" + got.substr(from, 80) +
         "\" where \"" + want.substr(from, 80) + "\" is right";
}

// What a failure message says of a tuning; 0 and -1 are the tool's own choice.
std::string describe(const Tuning& t) {
  return std::to_string(t.threads) + " threads, " + std::to_string(t.stored_levels) +
         " stored, sum-line jobs of " + std::to_string(t.sum_line_job) + ", ranges of " +
         std::to_string(t.range_entries) + " in pieces of " + std::to_string(t.piece_entries) +
         ", doublings cut from " + std::to_string(t.smallest_cut) + ", threads refused from " +
         std::to_string(t.refuse_threads_from);
}

// Small jobs: every sum-line job a few numbers, every range a few entries walked a few at a time,
// and every doubling cut where the build is spread between threads, so that jobs, pieces
// and merges end inside runs of equal sums, at the wrap of a shifted run and at the greatest sum.
Tuning small_jobs(int threads, std::int32_t stored_levels, std::size_t sum_line_job,
                  std::size_t range_entries, std::size_t piece_entries = 0) {
  Tuning tuning;
  tuning.threads = threads;
  tuning.stored_levels = stored_levels;
  tuning.sum_line_job = sum_line_job;
  tuning.range_entries = range_entries;
  tuning.piece_entries = piece_entries;
  tuning.smallest_cut = 1;
  return tuning;
}

// Draws values of each kind that makes the merges work differently.
class Draw {
 public:
  explicit Draw(unsigned seed) : rng_(seed) {}

  Values values(std::size_t n, int kind) {
    Values values(n);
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

// `rounds` inputs drawn from `seed`: round r has `smallest + r % sizes` values of kind r % 5.
std::vector<Values> drawn(unsigned seed, int rounds, std::size_t smallest, std::size_t sizes) {
  Draw draw(seed);
  std::vector<Values> inputs;
  for (int r = 0; r < rounds; ++r) {
    const auto round = static_cast<std::size_t>(r);
    inputs.push_back(draw.values(smallest + round % sizes, r % 5));
  }
  return inputs;
}

// One row of the table: the inputs, and the tunings each is run with (given its n and its round).
struct Row {
  const char* name;
  std::function<std::vector<Values>()> inputs;
  std::function<std::vector<Tuning>(std::int32_t n, std::size_t round)> tunings;
};

const Row kRows[] = {
    // The tool as main runs it, with the sizes it chooses itself, on one thread, on a few, and on
    // nine: enough for the choices made for many threads, where n is large enough for them.
    {"DefaultSizes", [] { return drawn(20261220, 300, 0, 20); },
     [](std::int32_t, std::size_t) {
       std::vector<Tuning> tunings;
       for (int threads : {1, 4, 9}) {
         Tuning tuning;
         tuning.threads = threads;
         tunings.push_back(tuning);
       }
       return tunings;
     }},
    // Every split between stored and streamed values (none streamed, one, all but one, all), each
    // with jobs of a few numbers and ranges of a few entries, on one to three threads.
    {"EveryCutOfTheWork", [] { return drawn(7, 120, 0, 11); },
     [](std::int32_t n, std::size_t round) {
       const int threads = 1 + static_cast<int>(round % 3);
       std::vector<Tuning> tunings;
       for (std::int32_t stored = 0; stored <= n + 1; ++stored)
         for (const auto& [sum_line_job, range_entries, piece_entries] :
              {std::tuple<std::size_t, std::size_t, std::size_t>{1, 1, 1}, {4, 3, 5}, {64, 7, 0}})
           tunings.push_back(
               small_jobs(threads, stored, sum_line_job, range_entries, piece_entries));
       return tunings;
     }},
    // Many runs walked in pieces of a few entries through ranges of hundreds or of everything, so
    // that a piece is cut at a key in every run, between equal sums of different runs and next
    // to the wrap, on one thread and on several.
    {"SmallPiecesOfWideRanges", [] { return drawn(2027, 20, 8, 8); },
     [](std::int32_t n, std::size_t) {
       std::vector<Tuning> tunings;
       for (int threads : {1, 4})
         for (std::int32_t stored : {2, n / 2, n - 3})
           for (std::size_t range_entries : {std::size_t{300}, std::size_t{1} << 20})
             for (std::size_t piece_entries : {std::size_t{2}, std::size_t{9}, std::size_t{64}})
               tunings.push_back(small_jobs(threads, stored, 64, range_entries, piece_entries));
       return tunings;
     }},
    // Ranges of one entry each, sampled from every key: the number of ranges times the number of
    // samples passes 2^32, which a 32-bit size cannot hold. One thread keeps it quick under
    // emulation.
    {"MoreRangesTimesSamplesThan32Bits",
     [] {
       Draw draw(17);
       return std::vector<Values>{draw.values(17, 1), draw.values(17, 0)};
     },
     [](std::int32_t n, std::size_t) {
       return std::vector<Tuning>{small_jobs(1, n, 1 << 12, 1), small_jobs(1, n - 3, 1 << 12, 1)};
     }},
    // The pool goes on with the threads that started, down to none but the calling one.
    {"ThreadsThatCannotStart", [] { return std::vector<Values>{Draw(14).values(14, 1)}; },
     [](std::int32_t, std::size_t) {
       std::vector<Tuning> tunings;
       for (int started : {0, 1, 2, 5}) {
         Tuning tuning = small_jobs(6, 10, 64, 100);
         tuning.refuse_threads_from = started;
         tunings.push_back(tuning);
       }
       return tunings;
     }},
    {"ExtremeShapes",
     [] {
       return std::vector<Values>{
           Values(16, 0),                                                    // one key, count 2^16
           {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192},  // all distinct
           Values(12, std::numeric_limits<std::int32_t>::max()),
           Values(12, std::numeric_limits<std::int32_t>::min()),
           // Sums of ten digits a step apart, with counts of two digits, only some of them the
           // reference count, on either side of zero; and across the carry (or borrow) out of
           // the last eight digits, where the digits above them change.
           {1000000000, 1, 1, 0, 0, 0, 0, 0},
           {-1000000000, 1, 1, 0, 0, 0, 0, 0},
           {1999999990, 1, 2, 4, 8, 16, 0, 0, 0, 0},
           {-2000000010, 1, 2, 4, 8, 16, 0, 0, 0, 0},
       };
     },
     [](std::int32_t n, std::size_t) {
       std::vector<Tuning> tunings;
       for (std::int32_t stored : {0, 3, n, 25})
         for (int threads : {1, 5}) tunings.push_back(small_jobs(threads, stored, 16, 999));
       return tunings;
     }},
};

// Names the row in test listings, in place of its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Differential : public ::testing::TestWithParam<Row> {};

TEST_P(Differential, MatchesModel) {
  const Row& row = GetParam();
  const std::vector<Values> inputs = row.inputs();
  for (std::size_t round = 0; round < inputs.size(); ++round) {
    const Values& values = inputs[round];
    const std::string expected = model::output(values);
    for (const Tuning& tuning : row.tunings(static_cast<std::int32_t>(values.size()), round))
      ASSERT_EQ(difference(output_with(values, tuning), expected), "")
          << model::input(values) << " on " << describe(tuning);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Differential, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// The whole output with the sum line written on each path this machine has: every kind of value
// (wrapping sums among them), and sum-line jobs of one, a few and many numbers, so that the
// writer is handed counts below, at and past a group of its width.
TEST(Differential, EverySumLinePathMatchesModel) {
  Draw draw(3);
  for (subset_sums::VectorPath path : subset_sums::vector_paths()) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    for (int kind = 0; kind < 5; ++kind)
      for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{13}}) {
        const Values values = draw.values(n, kind);
        const std::string expected = model::output(values);
        for (std::size_t job : {std::size_t{1}, std::size_t{4}, std::size_t{1} << 13})
          ASSERT_EQ(difference(output_with(values, small_jobs(2, 3, job, 50)), expected), "")
              << model::input(values) << " in sum-line jobs of " << job;
      }
  }
}

TEST(DifferentialBuild, CutIntoMergesMatchesOne) {
  // Large enough that the last doublings are cut into merges on the pool, at every kind of key.
  Draw draw(29);
  for (int kind = 0; kind < 5; ++kind) {
    const Values drawn = draw.values(18, kind);
    subset_sums::Input input;
    input.n = 18;
    input.A.insert(input.A.end(), drawn.begin(), drawn.end());
    std::vector<subset_sums::Entry> tables[2];
    for (int threads : {1, 5}) {
      subset_sums::StoredTable table(input, 18);
      subset_sums::Pool pool(threads, {});
      table.build(pool, {threads == 1 ? std::size_t{1} : 7, 1 << 10, false});
      tables[threads > 1].assign(table.data(), table.data() + table.size());
    }
    ASSERT_EQ(tables[0], tables[1]) << model::input(drawn);
  }
}

TEST(Differential, WithoutTheSumLineTheRestMatchesModel) {
  // The report's jobs first in the list, on threads that have no sum line to write meanwhile.
  subset_sums::RunOptions no_sum_line;
  no_sum_line.sum_line = false;
  for (const Values& values : drawn(31, 20, 0, 14)) {
    const std::string full = model::output(values);
    for (int threads : {1, 4}) {
      std::istringstream in(model::input(values));
      subset_sums::StringSink out;
      std::ostringstream err;
      ASSERT_EQ(subset_sums::run(in, out, err, small_jobs(threads, 5, 4, 3, 2), no_sum_line), 0);
      ASSERT_EQ(difference(out.text, full.substr(full.find('\n') + 1)), "")
          << model::input(values) << " on " << threads << " threads";
    }
  }
}

}  // namespace
