// The whole tool on in-memory streams: exact stdout, stderr and exit status for each input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cases.hpp"
#include "model.hpp"
#include "run_files.hpp"
#include "tool.hpp"

namespace {

// Builds fresh streams for each call, so no case sees what another one left behind. The braces in
// the fourth place take the default tuning, which leaves `options` as the one thing a test varies
// besides the input.
Outcome run_tool(const std::string& input, const subset_sums::RunOptions& options = {}) {
  std::istringstream in(input);
  subset_sums::StringSink out;
  std::ostringstream err;
  int status = subset_sums::run(in, out, err, {}, options);
  return {out.text, err.str(), status};
}

// Stderr is compared with the empty string, so a stray warning fails a case even when its stdout
// is right.
TEST(EndToEnd, WellFormedInputGivesExactBytesAndNothingElse) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.input);
    Outcome o = run_tool(c.input);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

// --exact: the same order and layout, every sum the true one, the histogram in its order.
TEST(EndToEnd, TheTrueSumsAreWrittenAsTheyAre) {
  // In the first case 3 is reached twice, as 1+2 and as 3 alone, so the histogram has "2 3" and
  // the last line, the sums that occur once, leaves 3 out. In the last case 2147483647 taken twice
  // must stay 4294967294, where 32-bit wrapping would give -2.
  const ExactCase cases[] = {
      {"3 1 2 3", "6 3 4 1 5 2 3 0 \n1 0\n1 1\n1 2\n2 3\n1 4\n1 5\n1 6\n1\n0 1 2 4 5 6 "},
      {"2 2147483647 1",
       "2147483648 2147483647 1 0 \n1 0\n1 1\n1 2147483647\n1 2147483648\n1\n"
       "0 1 2147483647 2147483648 "},
      {"2 -2147483648 -2147483648",
       "-4294967296 -2147483648 -2147483648 0 \n1 -4294967296\n2 -2147483648\n1 0\n1\n"
       "-4294967296 0 "},
      {"3 2147483647 -2147483648 2147483647",
       "2147483646 -1 4294967294 2147483647 -1 -2147483648 2147483647 0 \n"
       "1 -2147483648\n2 -1\n1 0\n1 2147483646\n2 2147483647\n1 4294967294\n1\n"
       "-2147483648 0 2147483646 4294967294 "},
  };
  subset_sums::RunOptions exact;
  exact.exact = true;
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome o = run_tool(c.input, exact);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

// `reads_as` has one entry for each value the count asks for, not for each one present: "5 1 2"
// gives 1 2 0 0 0, and a count that can't be read gives an empty list.
struct MalformedCase {
  const char* input;
  std::vector<std::int32_t> reads_as;  // the values the failed reads leave
  // Holds the text without the program's prefix and the line end, which the test adds.
  const char* warning;
};

// Stdout is what the values left by the failed reads give; stderr says what happened.
const MalformedCase kMalformedCases[] = {
    {"", {}, "no count in the input; it counts as 0"},
    {" \n\t ", {}, "no count in the input; it counts as 0"},
    {"x 1 2", {}, "the count is not a number; it counts as 0"},
    {"- 1", {}, "the count is not a number; it counts as 0"},
    {"5 1 2", {1, 2, 0, 0, 0}, "input ended after 2 of 5 values; the missing values count as 0"},
    {"2", {0, 0}, "input ended after 0 of 2 values; the missing values count as 0"},
    {"3 12x 7",
     {12, 0, 0},
     "value 2 of 3 is not a number; it counts as 0 and the values after it as 0"},
    {"2 4 +", {4, 0}, "value 2 of 2 is not a number; it counts as 0"},
    {"2 2147483648 5",
     {2147483647, 0},
     "value 1 of 2 is out of the 32-bit range; it counts as 2147483647 and the values after it as "
     "0"},
    {"2 1 -2147483649",
     {1, -2147483648},
     "value 2 of 2 is out of the 32-bit range; it counts as -2147483648"},
};

// The expected stdout is computed by the model from `reads_as`. In "3 12x 7" the first read stops
// at the x, the second fails on it, and 7 is never reached, hence 12 0 0. Since all of stderr is
// compared, a second warning would fail the case.
TEST(EndToEnd, MalformedInputKeepsStdoutAndStatusButWarns) {
  for (const MalformedCase& c : kMalformedCases) {
    SCOPED_TRACE(c.input);
    Outcome o = run_tool(c.input);
    EXPECT_EQ(o.out, model::output(c.reads_as));
    EXPECT_EQ(o.err, std::string("subset-sums: warning: ") + c.warning + "\n");
    EXPECT_EQ(o.status, 0);
  }
}

TEST(EndToEnd, CountOutOfRangeWritesNothingAndFails) {
  // The count's bounds with the sum line, and without it.
  const struct {
    const char* input;
    // Moves the upper bound from 29 to 2147483647, and the expected message with it.
    bool sum_line;
    // The hint about other options belongs only to counts above 29 that fit in 32 bits; -1 and
    // 99999999999 get none.
    const char* message;
  } cases[] = {
      {"-1 5", true, "between 0 and 29, got -1"},
      {"30 1 2 3", true,
       "between 0 and 29 with the sum line, got 30; --no-sum-line, --summary and --bins take "
       "more"},
      {"2147483647", true,
       "between 0 and 29 with the sum line, got 2147483647; --no-sum-line, --summary and --bins "
       "take more"},
      // Read as a bound, which is not what was typed.
      {"99999999999 1", true, "between 0 and 29, got one outside the 32-bit range"},
      {"-99999999999", true, "between 0 and 29, got one outside the 32-bit range"},
      {"-1 5", false, "between 0 and 2147483647, got -1"},
      {"99999999999 1", false, "between 0 and 2147483647, got one outside the 32-bit range"},
  };
  for (const auto& c : cases) {
    // "-1 5" and "99999999999 1" each appear in both forms, so the input alone would not tell
    // which one failed.
    SCOPED_TRACE(std::string(c.input) + (c.sum_line ? "" : " --no-sum-line"));
    subset_sums::RunOptions options;
    options.sum_line = c.sum_line;
    Outcome o = run_tool(c.input, options);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, std::string("subset-sums: the count must be ") + c.message + "\n");
    EXPECT_EQ(o.status, 1);
  }
}

// Calls `run` directly because the input stream has to be looked at afterwards, and `run_tool`
// keeps its own.
TEST(EndToEnd, BadCountReadsNoValues) {
  std::istringstream in("30 1 2 3");
  subset_sums::StringSink out;
  std::ostringstream err;
  subset_sums::run(in, out, err);
  std::string rest;
  std::getline(in, rest);
  // The leading space shows that reading stopped right behind the 30, before even the separator
  // was taken.
  EXPECT_EQ(rest, " 1 2 3");
}

// What a full run writes after the sum line's line end; nothing when it writes nothing.
std::string after_sum_line(const std::string& out) {
  // Sums are parted by spaces, so the first line end in the output is the one that closes the sum
  // line.
  const std::size_t end = out.find('\n');
  return end == std::string::npos ? "" : out.substr(end + 1);
}

// A count such as 30 can't join the refused inputs here: it is over the bound only with the sum
// line, so the two runs would differ.
TEST(EndToEnd, WithoutTheSumLineTheRestIsTheSameForEveryInput) {
  std::vector<std::string> inputs;
  for (const ExactCase& c : kExactCases) inputs.push_back(c.input);
  for (const MalformedCase& c : kMalformedCases) inputs.push_back(c.input);
  // Refused alike: stdout empty, status 1 (the messages name each form's bounds).
  for (const char* refused : {"-1 5", "99999999999 1"}) inputs.push_back(refused);
  subset_sums::RunOptions no_sum_line;
  no_sum_line.sum_line = false;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const Outcome full = run_tool(input);
    const Outcome rest = run_tool(input, no_sum_line);
    EXPECT_EQ(rest.out, after_sum_line(full.out));
    // For "-1 5" one run names 29 as the upper bound and the other 2147483647, so stderr can match
    // only where the count was accepted.
    if (full.status == 0) {
      EXPECT_EQ(rest.err, full.err);
    }
    EXPECT_EQ(rest.status, full.status);
  }
}

}  // namespace
