// The summary, the buckets and the arrays against the plain model, every form of the histogram,
// counts of any size.
#include "distribution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "dense_table.hpp"
#include "model.hpp"
#include "output.hpp"
#include "pool.hpp"
#include "run_files.hpp"
#include "tool.hpp"

namespace {

using Values = std::vector<std::int32_t>;
using subset_sums::RunOptions;
using subset_sums::Tuning;

Values repeated(std::int32_t value, int times) {
  return Values(static_cast<std::size_t>(times), value);
}

// `count` values drawn evenly from [low, high], the same every run.
Values drawn(int count, std::int32_t low, std::int32_t high, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> value(low, high);
  Values values;
  for (int i = 0; i < count; ++i) values.push_back(value(random));
  return values;
}

// The inputs: small values, sums that wrap, zeros, ties, counts past 32 bits and at 2^63, and
// more than 29 values whose sums coincide.
std::vector<Values> distributions() {
  std::vector<Values> all = {
      {},
      {5},
      {1, 2, 3},
      {-1, 1},
      {2, 2, 4},
      {5, 0, 0},
      {1, 1, 2},     // three sums reached twice: the mode is the least of them
      {-1, -1, -2},  // the same below zero
      {2147483647, 1},
      {-2147483647 - 1, 2147483647},  // every key from the least to the greatest: a span of 2^32
      {2147483647, 2147483647, 2147483646, -2147483647 - 1, 3, 5, 7},
      drawn(12, -2147483647 - 1, 2147483647, 1),  // sums all over the range, wrapping
      repeated(0, 33),                            // a count of 2^33
      repeated(0, 63),                            // a count of 2^63
      drawn(40, -100, 100, 2),
      drawn(50, 0, 100, 3),
  };
  Values one_to_63;
  for (std::int32_t v = 1; v <= 63; ++v) one_to_63.push_back(v);
  all.push_back(one_to_63);
  // Four values near the 32-bit bounds among small ones.
  Values mixed = drawn(31, -50, 50, 4);
  for (std::int32_t big : {2147483647, 2147483000, -2147483647 - 1, -2147483000})
    mixed.push_back(big);
  all.push_back(mixed);
  // Powers of two, each three times.
  Values powers;
  for (int times = 0; times < 3; ++times)
    for (int bit = 0; bit < 10; ++bit) powers.push_back(std::int32_t{1} << bit);
  all.push_back(powers);
  return all;
}

std::string describe(const Values& values) {
  const std::string text = model::input(values);
  return text.size() < 120 ? text : text.substr(0, 120) + "...";
}

// The tunings each input runs with: one thread and several, with ranges of a few sums walked a
// few at a time, so that every range and piece boundary falls inside the sums.
std::vector<Tuning> tunings() {
  std::vector<Tuning> all;
  for (int threads : {1, 3, 9}) {
    Tuning t;
    t.threads = threads;
    t.range_entries = 5;
    t.piece_entries = 8;
    t.sum_line_job = 4;
    all.push_back(t);
  }
  Tuning plain;
  plain.threads = 4;
  all.push_back(plain);
  return all;
}

Outcome run_tool(const Values& values, const RunOptions& options, const Tuning& tuning) {
  std::istringstream in(model::input(values));
  subset_sums::StringSink out;
  std::ostringstream err;
  const int status = subset_sums::run(in, out, err, tuning, options);
  return {out.text, err.str(), status};
}

RunOptions form(RunOptions::Form f, std::uint32_t bins = 1) {
  RunOptions options;
  options.form = f;
  options.bins = bins;
  options.sum_line = false;
  return options;
}

// The summary's lines as name and value.
std::map<std::string, std::string> lines_of(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  std::string name, value;
  while (in >> name >> value) lines[name] = value;
  return lines;
}

void expect_close(const std::string& written, long double want) {
  const double got = std::stod(written);
  // Correct to 12 significant digits, and exactly 0 where the value is.
  if (want == 0) {
    EXPECT_EQ(written, "0");
  } else {
    EXPECT_LE(std::fabs(static_cast<long double>(got) - want), std::fabs(want) * 1e-12L)
        << written << " where " << static_cast<double>(want) << " is right";
  }
  // The shortest text that reads back as the same double.
  char shortest[32];
  snprintf(shortest, sizeof shortest, "%.17g", got);
  EXPECT_LE(written.size(), std::string(shortest).size());
}

// The summary a run wrote against the model's, line by line.
void expect_summary(const std::string& out, const Values& values, const model::Summary& want) {
  std::map<std::string, std::string> got = lines_of(out);
  EXPECT_EQ(got.size(), 11u);
  EXPECT_EQ(got["values"], std::to_string(values.size()));
  if (values.size() < 64) {
    EXPECT_EQ(got["subsets"], std::to_string(std::uint64_t{1} << values.size()));
  }
  EXPECT_EQ(got["distinct"], std::to_string(want.distinct));
  EXPECT_EQ(got["least"], std::to_string(want.least));
  EXPECT_EQ(got["greatest"], std::to_string(want.greatest));
  EXPECT_EQ(got["reference"], model::to_string(want.reference));
  EXPECT_EQ(got["matching"], std::to_string(want.matching));
  EXPECT_EQ(got["mode"], std::to_string(want.mode));
  EXPECT_EQ(got["mode-count"], model::to_string(want.mode_count));
  expect_close(got["mean"], want.mean);
  expect_close(got["deviation"], want.deviation);
}

TEST(Distribution, SummaryMatchesTheModel) {
  for (const Values& values : distributions()) {
    SCOPED_TRACE(describe(values));
    const model::Summary want = model::summary(values);
    for (const Tuning& tuning : tunings()) {
      SCOPED_TRACE(tuning.threads);
      const Outcome run = run_tool(values, form(RunOptions::Form::summary), tuning);
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      expect_summary(run.out, values, want);
    }
  }
}

TEST(Distribution, SummaryLinesInOrderByteForByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"3 1 2 3",
       "values 3\nsubsets 8\ndistinct 7\nleast 0\ngreatest 6\nreference 1\nmatching 6\nmode 3\n"
       "mode-count 2\nmean 3\ndeviation 1.8708286933869707\n"},
      {"0",
       "values 0\nsubsets 1\ndistinct 1\nleast 0\ngreatest 0\nreference 1\nmatching 1\nmode 0\n"
       "mode-count 1\nmean 0\ndeviation 0\n"},
      {"2 -3 0",
       "values 2\nsubsets 4\ndistinct 2\nleast -3\ngreatest 0\nreference 2\nmatching 2\nmode -3\n"
       "mode-count 2\nmean -1.5\ndeviation 1.5\n"},
  };
  for (const auto& [input, out] : cases) {
    std::istringstream in(input);
    subset_sums::StringSink sink;
    std::ostringstream err;
    EXPECT_EQ(subset_sums::run(in, sink, err, {}, form(RunOptions::Form::summary)), 0);
    EXPECT_EQ(sink.text, out);
  }
}

TEST(Distribution, BucketsMatchTheModel) {
  for (const Values& values : distributions()) {
    SCOPED_TRACE(describe(values));
    const auto sums = model::histogram(values);
    const std::uint64_t span =
        static_cast<std::uint64_t>(std::int64_t{sums.rbegin()->first} - sums.begin()->first) + 1;
    // One bucket, a few, one short of a bucket a sum, a bucket a sum, more than the span, the
    // most; those that write up to 2^16 lines.
    std::vector<std::uint64_t> ks = {1, 7, 65536, span, span + 1, subset_sums::kMostBins};
    if (span > 1) ks.push_back(span - 1);
    for (std::uint64_t k : ks) {
      if (k > subset_sums::kMostBins || std::min(k, span) > 65536) continue;
      SCOPED_TRACE(k);
      for (const Tuning& tuning : {tunings()[1], tunings()[3]}) {
        const Outcome run =
            run_tool(values, form(RunOptions::Form::bins, static_cast<std::uint32_t>(k)), tuning);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string want = model::buckets(values, k);
        // Whole texts only where they are small; a span of 2^32 in 2^24 buckets is 400 MB.
        EXPECT_EQ(run.out.size(), want.size());
        EXPECT_TRUE(run.out == want) << run.out.substr(0, 200) << " where " << want.substr(0, 200);
      }
    }
  }
}

TEST(Distribution, ReportOfManyValuesMatchesTheModel) {
  for (const Values& values : distributions()) {
    SCOPED_TRACE(describe(values));
    const std::string want = model::report(values);
    for (const Tuning& tuning : tunings()) {
      SCOPED_TRACE(tuning.threads);
      RunOptions no_sum_line;
      no_sum_line.sum_line = false;
      const Outcome run = run_tool(values, no_sum_line, tuning);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(run.out == want) << run.out.substr(0, 200) << " where " << want.substr(0, 200);
    }
  }
}

// More than 29 values walked as the stored table's runs: where every count fits in 32 bits,
// refused where one would not (before a byte is written, in one range as in many).
TEST(Distribution, ManyValuesBeyondTheWideTable) {
  Tuning tuning;
  tuning.threads = 3;
  tuning.form = Tuning::Form::kRuns;
  RunOptions no_sum_line;
  no_sum_line.sum_line = false;
  Values values = repeated(0, 27);
  for (std::int32_t v : {1, -1, 7}) values.push_back(v);
  const Outcome walked = run_tool(values, no_sum_line, tuning);
  EXPECT_EQ(walked.status, 0);
  EXPECT_EQ(walked.out, model::report(values));

  Values zeros_and_one = repeated(0, 32);
  zeros_and_one.push_back(1);
  const Outcome refused = run_tool(zeros_and_one, no_sum_line, tuning);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.status, 1);
  // On a 32-bit target 33 values are too many to walk at all.
  const std::string why = sizeof(std::size_t) >= 8 ? "(no sum reached 2^32 times)"
                                                   : "the greatest sum less the least";
  EXPECT_NE(refused.err.find("subset-sums: the sums of 33 values are too many to count"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find(why), std::string::npos) << refused.err;
  Tuning one_range = tuning;
  one_range.range_entries = std::numeric_limits<std::size_t>::max();
  RunOptions summary;
  summary.form = RunOptions::Form::summary;
  const Outcome one = run_tool(zeros_and_one, summary, one_range);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err, refused.err);
}

// Each form of the histogram that can take each input (the dense table, the wide table, the
// stored table's runs), on one thread and on three, with ranges, pieces and doublings cut small
// and a stored table of few values where the runs are few enough, so that every boundary falls
// inside the sums: the report without the sum line, the summary and the bins against the model's,
// of the wrapped sums or the true ones.
void expect_every_form_is_the_models(const std::vector<Values>& inputs, bool exact) {
  using Form = Tuning::Form;
  for (const Values& values : inputs) {
    SCOPED_TRACE(describe(values));
    const std::string report = model::report(values, exact);
    const std::string bins = model::buckets(values, 7, exact);
    const model::Summary summary = model::summary(values, exact);
    const auto counts = model::counted_histogram(values, exact);
    std::int64_t least = 0, greatest = 0;
    for (std::int32_t v : values) (v < 0 ? least : greatest) += v;
    const bool dense = greatest - least < (std::int64_t{1} << 24);
    const bool small_counts = std::all_of(counts.begin(), counts.end(), [](const auto& c) {
      return c.second < model::Count(0xFFFFFFFFu) || c.second == model::Count(0xFFFFFFFFu);
    });
    const auto n = static_cast<std::int32_t>(values.size());
    std::vector<Form> forms = {Form::kAny};
    if (dense) forms.push_back(Form::kDense);
    if (n <= 63) forms.push_back(Form::kWide);
    if (n <= 40 && small_counts) forms.push_back(Form::kRuns);
    for (const Form f : forms) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(f) << ", " << threads
                                        << " threads");
        Tuning tuning;
        tuning.threads = threads;
        tuning.form = f;
        tuning.range_entries = 5;
        tuning.piece_entries = 8;
        tuning.smallest_cut = 3;
        // At most 2^10 runs.
        if (n <= 40) tuning.stored_levels = std::max(std::min(3, n), n - 10);
        RunOptions no_sum_line = form(RunOptions::Form::report);
        RunOptions summarized = form(RunOptions::Form::summary);
        RunOptions binned = form(RunOptions::Form::bins, 7);
        for (RunOptions* options : {&no_sum_line, &summarized, &binned}) options->exact = exact;
        const Outcome written = run_tool(values, no_sum_line, tuning);
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_TRUE(written.out == report) << written.out.substr(0, 300) << "\nwhere\n"
                                           << report.substr(0, 300);
        const Outcome facts = run_tool(values, summarized, tuning);
        ASSERT_EQ(facts.status, 0) << facts.err;
        expect_summary(facts.out, values, summary);
        EXPECT_EQ(run_tool(values, binned, tuning).out, bins);
      }
    }
  }
}

// Every form of the histogram (the dense table, the wide table, the stored table's runs) writes
// the same bytes as the model, with threads, parts and ranges small enough that every boundary
// falls inside the sums: counts past 64 bits, any number of values, sums that wrap.
TEST(Distribution, EveryFormWritesTheSameBytes) {
  std::vector<Values> inputs = {
      {},
      {0},
      {3, -5},
      {2147483647, 1},                  // true sums past the top: the keys wrap in the dense form
      {-2147483647 - 1, -1, 5},         // and past the bottom
      {-2147483647 - 1, 2147483647},    // a span of 2^32 exactly
      {2, 4, 6, 8, 100},                // sums far apart, and none odd: zeros inside the span
      drawn(20, -30, 60, 21),
      repeated(0, 64),                  // a count of 2^64
      repeated(1, 70),                  // binomial counts past 64 bits
      repeated(0, 130),                 // three words
      repeated(1, 127),                 // binomial counts whose products pass their two words
  };
  Values signs;
  for (int i = 0; i < 101; ++i) signs.push_back(i % 2 == 0 ? 1 : -1);
  inputs.push_back(signs);
  Values one_to_90;
  for (std::int32_t v = 1; v <= 90; ++v) one_to_90.push_back(v);
  inputs.push_back(one_to_90);
  Values zeros_among = drawn(66, -3, 3, 22);
  zeros_among.push_back(-2000);
  inputs.push_back(zeros_among);

  expect_every_form_is_the_models(inputs, false);
}

// The true sums (--exact) in every form and every output, against the model that adds in 64
// bits: sums past both 32-bit bounds, mixed signs, repeats and zeros, with runs of a table of few
// values, so that their keys cross windows of 2^32 within a range, a piece and a doubling.
TEST(Distribution, TheTrueSumsAreTheModelsInEveryForm) {
  constexpr std::int32_t kTop = 2147483647, kBottom = -2147483647 - 1;
  std::vector<Values> inputs = {
      {},
      {kTop},
      {kBottom},
      {kTop, 1},                  // past the top: wrapped, the least sum
      {kBottom, -1, 5},           // past the bottom
      {kBottom, kTop},            // a span of 2^32 exactly
      {3, 4},                     // mean 3.5 and deviation 2.5 exactly
      {kTop, kTop, kTop, kBottom, kBottom, 0, 0, 7},
      drawn(12, kBottom, kTop, 31),
      drawn(14, 1500000000, kTop, 32),        // every sum beyond the 32-bit range but a few
      drawn(13, kBottom, -1500000000, 33),
      drawn(40, -3, 3, 34),
      repeated(kTop, 60),                     // binomial counts, keys far apart
  };
  Values mixed = drawn(11, -5, 5, 35);
  for (std::int32_t v : {kTop, kBottom, kTop - 1, kBottom + 1, 1 << 30}) mixed.push_back(v);
  inputs.push_back(mixed);
  // Runs of consecutive sums across a change in their number of digits, both signs: 0 to 4095,
  // 10^6 - 1000 to 10^6 + 3095 and 10^10 - 1000 to 10^10 + 3095, and the same below zero.
  for (const std::int32_t sign : {1, -1}) {
    for (const Values& base : {Values{}, repeated(333000, 3), repeated(1999999800, 5)}) {
      Values across;
      for (std::int32_t v : base) across.push_back(sign * v);
      for (int i = 0; i < 12; ++i) across.push_back(sign * (1 << i));
      inputs.push_back(across);
    }
  }

  expect_every_form_is_the_models(inputs, true);
}

// A set whose 2^n sums are all distinct, but only as the true sums: wrapped modulo 2^32, the sum
// of all three is the empty subset's.
TEST(Distribution, DistinctOnlyWithoutTheWrap) {
  const Values values = {2147483647, 2147483646, 3};
  RunOptions exact = form(RunOptions::Form::summary);
  exact.exact = true;
  const auto distinct = [&](const RunOptions& options) {
    return lines_of(run_tool(values, options, Tuning()).out)["distinct"];
  };
  EXPECT_EQ(distinct(exact), "8");
  EXPECT_EQ(distinct(form(RunOptions::Form::summary)), "7");
}

// What cannot be counted within the budget is refused before any work, naming the memory it
// would need; nothing is written.
TEST(Distribution, BeyondTheBudgetIsRefusedFirst) {
  Values one_to_300;
  for (std::int32_t v = 1; v <= 300; ++v) one_to_300.push_back(v);
  Tuning tight;
  tight.threads = 2;
  tight.memory = 1 << 20;
  for (const RunOptions& options :
       {form(RunOptions::Form::summary), form(RunOptions::Form::bins, 5), form(RunOptions::Form::report)}) {
    const Outcome refused = run_tool(one_to_300, options, tight);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "subset-sums: the sums of 300 values need about 1.7 MiB of memory to count, more "
              "than the budget of 1.0 MiB; give more with --memory=SIZE\n");
  }
  // Above 63 values and a span of 2^32 no form takes them at any budget.
  Values far = repeated(1 << 30, 70);
  const Outcome none = run_tool(far, form(RunOptions::Form::summary), Tuning());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_NE(none.err.find("the sums of 70 values are too many to count: above "),
            std::string::npos)
      << none.err;
  EXPECT_NE(none.err.find(" values the greatest sum less the least must be below 2^32\n"),
            std::string::npos)
      << none.err;
}

subset_sums::Input input_of(const Values& values) {
  subset_sums::Input input;
  input.n = static_cast<std::int32_t>(values.size());
  input.A.insert(input.A.end(), values.begin(), values.end());
  return input;
}

// histogram()'s arrays against the model's histogram, room asked for once.
void expect_histogram(const Values& values, const Tuning& tuning,
                      const std::map<std::int32_t, std::uint64_t>& want) {
  std::vector<std::int32_t> sums;
  std::vector<std::uint64_t> counts;
  int asked = 0;
  subset_sums::histogram(input_of(values), tuning, [&](std::size_t distinct, std::size_t) {
    ++asked;
    sums.resize(distinct);
    counts.resize(distinct);
    return subset_sums::HistogramRoom{sums.data(), counts.data()};
  });
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(sums.size(), want.size());
  std::size_t i = 0;
  for (const auto& [sum, count] : want) {
    ASSERT_EQ(sums[i], sum) << i;
    ASSERT_EQ(counts[i], count) << i;
    ++i;
  }
}

TEST(Distribution, HistogramArraysMatchTheModel) {
  for (const Values& values : distributions()) {
    SCOPED_TRACE(describe(values));
    const auto want = model::histogram(values);
    for (const Tuning& tuning : tunings()) expect_histogram(values, tuning, want);
  }
}

// More than 29 values with thousands of distinct sums or more, the wide table told it holds 16:
// walked as the stored table's runs, shifted copies of its sums whose counts are added up as they
// are merged, every count in 32 bits. Ranges and pieces small and large, on one thread and
// several: the summary, the bins and the histogram's arrays against the model.
TEST(Distribution, ManyValuesWalkedAsRunsMatchTheModel) {
  // Thirty values, each walk 2^30 entries: under the sanitizers, as the tests run in CI, the
  // test takes a few seconds a walk.
  std::vector<Values> inputs = {
      drawn(30, -1500, 3000, 8),  // tens of thousands of sums either side of zero
      drawn(30, 0, 100, 11),      // counts in the hundreds of thousands
  };
  // Two values near the bounds: the runs' sums wrap past both.
  Values wrapping = drawn(28, -1000, 1000, 10);
  wrapping.push_back(2147483000);
  wrapping.push_back(-2147483000);
  inputs.push_back(wrapping);

  // A stored table of 24 values or 22 (room for 2^24 or 2^22 entries, however few it holds), so
  // 64 to 2048 runs, cut into hundreds of ranges (the plan counts 2^n entries, as many as the
  // subsets) walked in small pieces; and the plan's own ranges, pieces and stored table.
  auto walked = [](std::int32_t n) {
    std::vector<Tuning> all;
    for (const auto& [threads, stored, ranges, pieces] :
         {std::tuple{1, 24, 256, 500}, std::tuple{4, 22, 1024, 100}, std::tuple{3, -1, 0, 0}}) {
      Tuning t;
      t.threads = threads;
      t.form = Tuning::Form::kRuns;
      if (stored >= 0) {
        t.stored_levels = stored;
        t.range_entries = (std::size_t{1} << n) / static_cast<std::size_t>(ranges);
        t.piece_entries = static_cast<std::size_t>(pieces);
      }
      all.push_back(t);
    }
    return all;
  };

  for (const Values& values : inputs) {
    SCOPED_TRACE(describe(values));
    const auto sums = model::histogram(values);
    const std::uint64_t span =
        static_cast<std::uint64_t>(std::int64_t{sums.rbegin()->first} - sums.begin()->first) + 1;
    const model::Summary summary = model::summary(values);
    // A few bins, many, and a bin a sum where the span is not the whole 32-bit range.
    std::vector<std::uint64_t> ks = {7, 1000};
    if (span <= 100000) ks.push_back(span);
    std::vector<std::pair<std::uint32_t, std::string>> bins;
    for (std::uint64_t k : ks)
      bins.emplace_back(static_cast<std::uint32_t>(k), model::buckets(values, k));
    for (const Tuning& tuning : walked(static_cast<std::int32_t>(values.size()))) {
      SCOPED_TRACE(testing::Message()
                   << tuning.threads << " threads, ranges of " << tuning.range_entries);
      const Outcome summarized = run_tool(values, form(RunOptions::Form::summary), tuning);
      ASSERT_EQ(summarized.status, 0) << summarized.err;
      expect_summary(summarized.out, values, summary);
      for (const auto& [k, want] : bins) {
        const Outcome binned = run_tool(values, form(RunOptions::Form::bins, k), tuning);
        ASSERT_EQ(binned.status, 0) << binned.err;
        EXPECT_TRUE(binned.out == want) << k << " bins: " << binned.out.substr(0, 200);
      }
      expect_histogram(values, tuning, sums);
    }
  }
}

TEST(Distribution, SumLineArrayInTheToolsOrder) {
  for (const Values& values : {Values{}, Values{1, 2, 3}, Values{2147483647, 1},
                               drawn(13, -2147483647 - 1, 2147483647, 5)}) {
    SCOPED_TRACE(describe(values));
    std::vector<std::int32_t> want;
    auto visit = [&](auto& self, std::size_t level, std::uint32_t sum) -> void {
      if (level == values.size()) return want.push_back(static_cast<std::int32_t>(sum));
      self(self, level + 1, sum + static_cast<std::uint32_t>(values[level]));
      self(self, level + 1, sum);
    };
    visit(visit, 0, 0);
    for (const Tuning& tuning : tunings()) {
      std::vector<std::int32_t> got(want.size());
      subset_sums::sum_line(input_of(values), tuning, got.data());
      EXPECT_EQ(got, want);
    }
  }
}

// The check hears how far the work is, never going back, and last that every piece is done:
// what a progress line shows.
TEST(Distribution, TheCheckCountsThePieces) {
  const subset_sums::Input input = input_of(drawn(16, -1000000, 1000000, 7));
  std::vector<std::pair<std::size_t, std::size_t>> heard;
  auto record = [&](std::size_t done, std::size_t pieces) { heard.emplace_back(done, pieces); };
  // While the histogram is built the items are not known: 0 of 0. Then they are, and stay.
  auto expect_counted = [&] {
    ASSERT_FALSE(heard.empty());
    const std::size_t pieces = heard.back().second;
    EXPECT_GT(pieces, 0u);
    EXPECT_EQ(heard.back().first, pieces);
    bool known = false;
    for (std::size_t i = 0; i < heard.size(); ++i) {
      known = known || heard[i].second != 0;
      EXPECT_EQ(heard[i].second, known ? pieces : 0);
      if (!known) {
        EXPECT_EQ(heard[i].first, 0u);
      }
      if (i > 0) {
        EXPECT_GE(heard[i].first, heard[i - 1].first);
      }
    }
    heard.clear();
  };
  for (const Tuning& tuning : tunings()) {
    subset_sums::summarize(input, tuning, record);
    expect_counted();
    std::vector<std::int32_t> sums;
    std::vector<std::uint64_t> counts;
    subset_sums::histogram(
        input, tuning,
        [&](std::size_t distinct, std::size_t) {
          sums.resize(distinct);
          counts.resize(distinct);
          return subset_sums::HistogramRoom{sums.data(), counts.data()};
        },
        record);
    expect_counted();
    std::vector<std::int32_t> line(std::size_t{1} << 16);
    subset_sums::sum_line(input, tuning, line.data(), record);
    expect_counted();
  }
}

// What the check throws comes out of the call, and no item of work begins after it. It throws
// at its first call after an item is done: the calling thread calls it after each item it
// finishes, so a further call means that thread took another. With one thread every item is the
// calling thread's, and the sum line holds the first job's sums and no other's; with more, the
// items others had begun may finish, but none is begun.
TEST(Distribution, WhatTheCheckThrowsStopsTheWork) {
  struct Interrupted {};
  bool thrown = false;
  int after = 0;  // calls after the throw
  auto interrupt = [&](std::size_t done, std::size_t) {
    if (thrown) {
      ++after;
      return;
    }
    if (done == 0) return;  // the build, or the walk before its first item
    thrown = true;
    throw Interrupted{};
  };
  auto expect_stopped = [&](const char* what) {
    EXPECT_TRUE(thrown) << what;
    EXPECT_EQ(after, 0) << what;
    thrown = false;
    after = 0;
  };
  // 2^16 distinct sums in ranges of about 5: thousands of items, and 2^14 sum-line jobs. Even
  // values have even sums: an odd number in the sum line is a place no job wrote.
  Values even = drawn(16, -1000000, 1000000, 6);
  for (std::int32_t& v : even) v = 2 * (v / 2);
  const subset_sums::Input input = input_of(even);
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    Tuning tuning = tunings()[0];
    tuning.threads = threads;

    EXPECT_THROW(subset_sums::summarize(input, tuning, interrupt), Interrupted);
    expect_stopped("summary");
    EXPECT_THROW(subset_sums::bins(input, 10, tuning, interrupt), Interrupted);
    expect_stopped("bins");

    bool room_asked = false;
    std::vector<std::int32_t> sums;
    std::vector<std::uint64_t> counts;
    EXPECT_THROW(subset_sums::histogram(
                     input, tuning,
                     [&](std::size_t distinct, std::size_t) {
                       room_asked = true;
                       sums.resize(distinct);
                       counts.resize(distinct);
                       return subset_sums::HistogramRoom{sums.data(), counts.data()};
                     },
                     interrupt),
                 Interrupted);
    expect_stopped("histogram");
    EXPECT_FALSE(room_asked) << "the second walk began";

    constexpr std::int32_t kUnwritten = 1;
    std::vector<std::int32_t> line(std::size_t{1} << 16, kUnwritten);
    EXPECT_THROW(subset_sums::sum_line(input, tuning, line.data(), interrupt), Interrupted);
    expect_stopped("sum line");
    std::size_t jobs_written = 0;
    for (std::size_t job = 0; job < line.size() / tuning.sum_line_job; ++job)
      jobs_written += line[job * tuning.sum_line_job] != kUnwritten ? 1 : 0;
    if (threads == 1) {
      EXPECT_EQ(jobs_written, 1u);
    }
  }
}

}  // namespace

// The check is heard while a table is built, before each doubling (each sweep of three values,
// for the dense table), and what it throws there stops the build: the stored table of 20 values
// (16 of them stored, four left to the walk), the wide and the dense table of 40.
TEST(Distribution, TheCheckIsHeardWhileTheTableIsBuilt) {
  using Form = Tuning::Form;
  for (const auto& [values, form, least] :
       {std::tuple{drawn(20, -1000000, 1000000, 11), Form::kAny, std::size_t{16}},
        std::tuple{drawn(40, 0, 100, 12), Form::kWide, std::size_t{20}},
        std::tuple{drawn(40, 0, 100, 12), Form::kDense, std::size_t{13}}}) {
    const subset_sums::Input input = input_of(values);
    Tuning tuning;
    tuning.threads = 3;
    tuning.form = form;
    std::size_t building = 0;
    subset_sums::summarize(input, tuning, [&](std::size_t done, std::size_t items) {
      if (items == 0) {
        EXPECT_EQ(done, 0u);
        ++building;
      }
    });
    EXPECT_GE(building, least) << describe(values);
    std::size_t heard = 0;
    const auto stop = [&](std::size_t, std::size_t items) {
      ++heard;
      if (items == 0) throw std::runtime_error("stop");
    };
    EXPECT_THROW(subset_sums::summarize(input, tuning, stop), std::runtime_error);
    EXPECT_EQ(heard, 1u);
  }
}

namespace {

// Calls each(key, count) for every sum a walk hands out counted.
template <class Each>
struct EachKey {
  Each each;
  void counted(std::uint64_t lo, const std::uint64_t* marks, const std::uint64_t* counts,
               std::size_t words) {
    for (std::size_t w = 0; w < words; ++w)
      for (std::size_t bit = 0; bit < 64; ++bit)
        if ((marks[w] >> bit) & 1) each(lo + 64 * w + bit, counts[64 * w + bit]);
  }
};
template <class Each>
EachKey(Each) -> EachKey<Each>;

// A span far wider than its sums, cut into ranges of two keys: a range a sum at most, not one
// for every two keys of the span, each sum walked once.
TEST(Distribution, TheDenseTableCutsNoMoreRangesThanItHasSums) {
  const Values values = {1, 1000000, 0};
  subset_sums::Pool pool(1, {});
  subset_sums::DenseTable table(input_of(values), subset_sums::dense_size(input_of(values)), pool,
                                2);
  table.cut(2, 1);
  EXPECT_LE(table.count(), table.size());
  std::map<std::uint64_t, std::uint64_t> walked, want;
  for (const auto& [sum, count] : model::histogram(values))
    want[subset_sums::key_of(static_cast<std::int32_t>(sum))] = count;
  for (std::size_t r = 0; r < table.count(); ++r) {
    auto take = EachKey{[&](std::uint64_t key, std::uint64_t count) { walked[key] += count; }};
    table.walk(r, 0, take);
  }
  EXPECT_EQ(walked, want);
}

// The dense table's walk in the order of the wrapped sums, where the true sums pass a 32-bit
// bound: the table is told its least true sum lies just below the top, so that the keys wrap
// part-way through its span (a true span past 2^31 would take gigabytes here).
TEST(Distribution, TheDenseTableWalksKeysThatWrapInOrder) {
  const Values values = {1, 2, 3, 3, 10};
  for (const std::int64_t least : {std::int64_t{2147483640}, std::int64_t{-2147483648LL - 5},
                                   std::int64_t{0}}) {
    SCOPED_TRACE(least);
    std::map<std::uint64_t, std::uint64_t> want;
    for (const auto& [sum, count] : model::histogram(values))
      want[subset_sums::key_of(static_cast<std::int32_t>(static_cast<std::uint32_t>(sum + least)))] +=
          count;
    subset_sums::DenseSize size = subset_sums::dense_size(input_of(values));
    size.least = least;
    for (int threads : {1, 3}) {
      subset_sums::Pool pool(threads, {});
      subset_sums::DenseTable table(input_of(values), size, pool, 2);
      table.cut(3, 1);
      std::map<std::uint64_t, std::uint64_t> each, walked;
      std::uint64_t last = 0;
      bool ascending = true;
      for (std::size_t r = 0; r < table.count(); ++r) {
        table.each_in(r, [&](std::uint64_t key, const std::uint64_t* count) {
          ascending = ascending && (each.empty() || key > last);
          last = key;
          each[key] = count[0];
        });
        auto take = EachKey{[&](std::uint64_t key, std::uint64_t count) { walked[key] = count; }};
        table.walk(r, 0, take);
      }
      EXPECT_TRUE(ascending);
      EXPECT_EQ(each, want);
      EXPECT_EQ(walked, want);
      EXPECT_EQ(subset_sums::key_of(table.least()), want.begin()->first);
      EXPECT_EQ(subset_sums::key_of(table.greatest()), want.rbegin()->first);
      EXPECT_EQ(table.reference_count(), want.rbegin()->second);
      EXPECT_EQ(table.size(), want.size());
    }
  }
}

}  // namespace
