// The real pieces against the plain model over many random inputs.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "histogram.hpp"
#include "model.hpp"
#include "output.hpp"
#include "report.hpp"
#include "sum_line.hpp"
#include "tool.hpp"

namespace {

using subset_sums::Input;

Input make_input(const std::vector<std::int32_t>& values) {
  Input input;
  input.n = static_cast<std::int32_t>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) input.A[i + 1] = values[i];
  return input;
}

// The tool's stdout with the histogram storing only `stored_levels` doublings, streaming the rest.
std::string output_with(const std::vector<std::int32_t>& values, std::int32_t stored_levels) {
  const Input input = make_input(values);
  subset_sums::StringSink sink;
  {
    subset_sums::Histogram M(input, stored_levels);
    M.build();
    // A small block size makes the sections cross block boundaries.
    subset_sums::OutputBuffer out(sink, subset_sums::Flush::at_section_ends, 4096);
    subset_sums::write_sum_line(input, out);
    subset_sums::write_report(M, out);
  }
  return sink.text;
}

std::string input_text(const std::vector<std::int32_t>& values) {
  std::string text = std::to_string(values.size());
  for (std::int32_t v : values) {
    text += ' ';
    text += std::to_string(v);
  }
  return text;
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
  Values values(20261220);
  for (int round = 0; round < 300; ++round) {
    const auto drawn = values.draw(round % 17, round % 5);
    std::istringstream in(input_text(drawn));
    subset_sums::StringSink out;
    std::ostringstream err;
    ASSERT_EQ(subset_sums::run(in, out, subset_sums::Flush::at_section_ends, err), 0);
    ASSERT_EQ(out.text, model::output(drawn)) << input_text(drawn);
    ASSERT_EQ(err.str(), "");
  }
}

TEST(Differential, StreamedMergeMatchesModelAtEveryDepth) {
  // Every split between stored and streamed values: none streamed, one, all but one, all.
  Values values(7);
  for (int round = 0; round < 120; ++round) {
    const auto drawn = values.draw(static_cast<std::size_t>(round % 11), round % 5);
    const std::string expected = model::output(drawn);
    for (std::int32_t stored = 0; stored <= static_cast<std::int32_t>(drawn.size()) + 1; ++stored)
      ASSERT_EQ(output_with(drawn, stored), expected)
          << input_text(drawn) << " with " << stored << " stored";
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
    for (std::int32_t stored : {0, 3, static_cast<std::int32_t>(values.size()), 25})
      ASSERT_EQ(output_with(values, stored), expected) << input_text(values) << " " << stored;
  }
}

}  // namespace
