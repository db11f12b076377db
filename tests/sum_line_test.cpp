// The sum line of the true sums (--exact) against the plain model on every path of its writer,
// its bound on a job's bytes, and its sums as numbers.
#include "sum_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "chunk.hpp"
#include "forced_path.hpp"
#include "model.hpp"

namespace {

using Values = std::vector<std::int32_t>;

constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kGreatest = std::numeric_limits<std::int32_t>::max();

subset_sums::Input input_of(const Values& values, bool exact) {
  subset_sums::Input input;
  input.n = static_cast<std::int32_t>(values.size());
  input.A.insert(input.A.end(), values.begin(), values.end());
  input.exact = exact;
  return input;
}

// The whole line, job after job, each in a chunk of job_bytes() that it must not outgrow.
std::string line_of(const subset_sums::SumLine& line) {
  std::string text;
  for (std::size_t job = 0; job < line.jobs(); ++job) {
    subset_sums::Chunk chunk(line.job_bytes());
    line.format(job, chunk);
    EXPECT_EQ(chunk.capacity(), line.job_bytes()) << "job " << job << " outgrew its bytes";
    text.append(chunk.data(), chunk.size());
  }
  return text;
}

// Values near both 32-bit bounds, so that the true sums pass them (by up to 13 times 2^31 here)
// where the wrapped ones wrap: a few at each bound, some small ones of both signs, zeros and
// repeats.
Values near_bounds(std::mt19937& rng, std::size_t n) {
  Values values;
  while (values.size() < n) {
    const std::int32_t off = static_cast<std::int32_t>(rng() % 1000);
    switch (rng() % 6) {
      case 0:
        values.push_back(kGreatest - off);
        break;
      case 1:
        values.push_back(kLeast + off);
        break;
      case 2:
        values.push_back(off - 500);
        break;
      case 3:
        values.push_back(0);
        break;
      default:
        values.push_back(values.empty() ? kGreatest : values[rng() % values.size()]);
    }
  }
  return values;
}

TEST(SumLine, TrueSumsByteForByte) {
  struct Case {
    Values values;
    const char* line;
  };
  const Case cases[] = {
      {{}, "0 \n"},
      {{kGreatest, 1}, "2147483648 2147483647 1 0 \n"},
      {{kLeast, -1}, "-2147483649 -2147483648 -1 0 \n"},
      {{kLeast, kLeast, kGreatest},
       "-2147483649 -4294967296 -1 -2147483648 -1 -2147483648 2147483647 0 \n"},
  };
  for (const Case& c : cases) {
    const subset_sums::Input input = input_of(c.values, true);
    EXPECT_EQ(line_of(subset_sums::SumLine(input, 1)), c.line) << model::input(c.values);
  }
}

// On every path, the line of values near the bounds in jobs of one sum, of a few, of a tabulated
// block and of the whole line, true and wrapped alike, and its sums stored as numbers.
TEST(SumLine, TrueAndWrappedMatchModelOnEveryPath) {
  std::mt19937 rng(29);
  std::vector<Values> inputs;
  for (std::size_t n : {1, 2, 5, 11, 12, 13, 14}) inputs.push_back(near_bounds(rng, n));
  inputs.push_back(Values(13, kLeast));     // the most negative, past -10^10: twelve characters
  inputs.push_back(Values(13, kGreatest));  // the most positive
  for (subset_sums::VectorPath path : subset_sums::vector_paths()) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    for (const Values& values : inputs)
      for (const bool exact : {true, false}) {
        const subset_sums::Input input = input_of(values, exact);
        const std::string want = model::sum_line(values, exact);
        const std::vector<std::int64_t> sums = model::line_sums(values, exact);
        for (std::size_t job_subsets : {1, 4, 4096, 1 << 14}) {
          const subset_sums::SumLine line(input, job_subsets);
          ASSERT_TRUE(line_of(line) == want)
              << model::input(values) << (exact ? " exact" : "") << ", jobs of " << job_subsets;
          std::vector<std::int64_t> stored(sums.size());
          std::vector<std::int32_t> wrapped(sums.size());
          for (std::size_t job = 0; job < line.jobs(); ++job) {
            line.sums(job, stored.data() + job * line.job_subsets());
            line.sums(job, wrapped.data() + job * line.job_subsets());
          }
          ASSERT_EQ(stored, sums);
          for (std::size_t i = 0; i < sums.size(); ++i)
            ASSERT_EQ(wrapped[i], static_cast<std::int32_t>(static_cast<std::uint32_t>(sums[i])));
        }
      }
  }
}

// The widest numbers the line can have, 29 values at a bound: the first jobs, those of the most
// values taken, stay within job_bytes(), true and wrapped.
TEST(SumLine, TheWidestJobsStayWithinTheirBytes) {
  for (const std::int32_t bound : {kLeast, kGreatest})
    for (const bool exact : {true, false}) {
      const subset_sums::Input input = input_of(Values(29, bound), exact);
      for (std::size_t job_subsets : {1, 256, 1 << 14}) {
        const subset_sums::SumLine line(input, job_subsets);
        subset_sums::Chunk chunk(line.job_bytes());
        line.format(0, chunk);
        EXPECT_EQ(chunk.capacity(), line.job_bytes());
        // All 29 taken first: -62277025792 or 62277025763, or wrapped.
        const std::int64_t all = std::int64_t{29} * bound;
        const std::string first = std::to_string(
            exact ? all : static_cast<std::int32_t>(static_cast<std::uint32_t>(all)));
        EXPECT_EQ(std::string(chunk.data(), first.size() + 1), first + " ");
      }
    }
}

}  // namespace
