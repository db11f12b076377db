// The built program itself on the case table: stdin from a file, stdout and stderr to files,
// compared byte for byte. Where stdout is a text stream that writes each line feed as carriage
// return plus line feed (Windows), the expected bytes are translated the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cases.hpp"
#include "run_files.hpp"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace {

// Runs the built program through the shell and compares its stdout, stderr and exit status with
// what each test expects. Each test hands an input and a string of options to run_binary, which
// puts the input in a file, redirects both output streams to files, and returns their contents
// with the decoded status. The expected text passes through as_written first, so the same tables
// serve platforms with different line ends. The preprocessor branches settle the path of the tool,
// an optional emulator before it, and how line ends and the raw status are read.
const std::string kTool = SUBSET_SUMS_TOOL;
#ifdef SUBSET_SUMS_EMULATOR
// The macro must be a string literal, since it is joined here with the space that parts the
// emulator from the quoted tool path.
const std::string kRun = SUBSET_SUMS_EMULATOR " ";
#else
const std::string kRun;
#endif

#ifdef _WIN32
std::string as_written(std::string text) {
  // Stepping by 2 passes both the inserted carriage return and the line feed it pushed along: in
  // "a\nb" the feed at 1 moves to 2 and the search resumes at 3. A step of 1 would find the same
  // feed again and never end.
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
    text.insert(at, 1, '\r');
  return text;
}
int exit_status(int raw) { return raw; }
#else
std::string as_written(std::string text) { return text; }
// std::system gives a wait status here, not an exit code, and WEXITSTATUS means something only
// after a normal exit. The -1 for any other end matches no status the tests expect.
int exit_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }
#endif

Outcome run_binary(const std::string& input, const std::string& arguments = "") {
  // The files are named after the running test, so tests with different names don't overwrite each
  // other's files in a shared directory. Calls within one test reuse the names, one after another.
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string in = name + ".in", out = name + ".out", err = name + ".err";
  // The temporary stream is closed at the end of this statement, so the input is on disk before
  // the command starts. Binary mode keeps its line feeds as they are.
  std::ofstream(in, std::ios::binary) << input;
  // The tool's path is quoted in case it holds spaces; the arguments are not, so the shell splits
  // "--bins 2 --threads=2" into three.
  const std::string command =
      kRun + "\"" + kTool + "\" " + arguments + " < " + in + " > " + out + " 2> " + err;
  const int raw = std::system(command.c_str());
  Outcome o{slurp(out), slurp(err), exit_status(raw)};
  // The files go only after the line above has read both outputs into strings.
  for (const std::string& path : {in, out, err}) std::remove(path.c_str());
  return o;
}

TEST(Binary, CaseTableByteForByte) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.input);
    Outcome o = run_binary(c.input);
    EXPECT_EQ(o.out, as_written(c.out));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

TEST(Binary, MalformedInputWarns) {
  Outcome o = run_binary("3 12x 7");
  // The values become 12, 0 and 0: the digits before the x count, and reading stops there. Four of
  // the eight subsets hold the 12, hence four sums of 12, then four of 0.
  EXPECT_EQ(o.out, as_written("12 12 12 12 0 0 0 0 \n4 0\n4 12\n4\n0 12 "));
  EXPECT_EQ(o.err, as_written("subset-sums: warning: value 2 of 3 is not a number; it counts as 0 "
                              "and the values after it as 0\n"));
  EXPECT_EQ(o.status, 0);
}

TEST(Binary, BadCountWritesNothingAndFails) {
  Outcome o = run_binary("30 1 2 3");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, as_written("subset-sums: the count must be between 0 and 29 with the sum line, "
                              "got 30; --no-sum-line, --summary and --bins take more\n"));
  EXPECT_EQ(o.status, 1);
}

TEST(Binary, WithoutTheSumLineTheReportAloneByteForByte) {
  for (const ExactCase& c : kExactCases) {
    SCOPED_TRACE(c.input);
    const std::string full = c.out;
    Outcome o = run_binary(c.input, "--no-sum-line");
    // Cuts through the first line feed, which ends the sum line: "5 0 \n1 0\n1 5\n1\n0 5 " leaves
    // "1 0\n1 5\n1\n0 5 ".
    EXPECT_EQ(o.out, as_written(full.substr(full.find('\n') + 1)));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
  // Refused as a full run is: nothing on stdout.
  Outcome refused = run_binary("-1 1 2 3", "--no-sum-line");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.status, 1);
}

// The options of the distribution as a shell user types them: what stdout holds, what stderr
// says and the status, input warnings included.
TEST(Binary, DistributionOptions) {
  const struct {
    const char* input;
    const char* arguments;
    // A line of --bins holds a count, then the least and greatest sum of its bin. For 1 2 3 the
    // sums are 0 1 2 3 3 4 5 6, so three bins give 3 from 0 to 2, 4 from 3 to 5 and 1 at 6.
    const char* out;
    // Not empty on some rows with status 0 as well, since input warnings leave the run successful.
    const char* err;
    int status;
  } cases[] = {
      {"3 1 2 3", "--summary",
       "values 3\nsubsets 8\ndistinct 7\nleast 0\ngreatest 6\nreference 1\nmatching 6\nmode 3\n"
       "mode-count 2\nmean 3\ndeviation 1.8708286933869707\n",
       "", 0},
      {"3 1 2 3", "--bins=3", "3 0 2\n4 3 5\n1 6 6\n", "", 0},
      {"3 1 2 3", "--bins 2 --threads=2", "5 0 3\n3 4 6\n", "", 0},
      // The input's warnings as a full run gives them.
      {"2 7", "--bins=1", "4 0 7\n",
       "subset-sums: warning: input ended after 1 of 2 values; the missing values count as 0\n", 0},
      {"40 1", "--no-sum-line --bins=1", "1099511627776 0 1\n",
       "subset-sums: warning: input ended after 1 of 40 values; the missing values count as 0\n",
       0},
      {"40 1", "", "",
       "subset-sums: the count must be between 0 and 29 with the sum line, got 40; "
       "--no-sum-line, --summary and --bins take more\n",
       1},
      // Counts past 64 bits, exactly; and a budget too small to count them in.
      {"64", "--summary",
       "values 64\nsubsets 18446744073709551616\ndistinct 1\nleast 0\ngreatest 0\n"
       "reference 18446744073709551616\nmatching 1\nmode 0\nmode-count 18446744073709551616\n"
       "mean 0\ndeviation 0\n",
       "subset-sums: warning: input ended after 0 of 64 values; the missing values count as 0\n",
       0},
      {"65 1 1", "--no-sum-line --memory=1b", "",
       "subset-sums: warning: input ended after 2 of 65 values; the missing values count as 0\n"
       "subset-sums: the sums of 65 values need about 64 bytes of memory to count, more than the "
       "budget of 1 byte; give more with --memory=SIZE\n",
       1},
      {"1 5", "--memory=12Q", "",
       "subset-sums: --memory takes a size such as 512M, 4G or 50%, got '12Q'\n", 1},
      {"1 5", "--memory=0", "", "subset-sums: --memory takes a size such as 512M, 4G or 50%, got '0'\n",
       1},
      {"1 5", "--memory 101%", "",
       "subset-sums: --memory takes a size such as 512M, 4G or 50%, got '101%'\n", 1},
      {"3 1 2 3", "--summary --memory=1% --memory 64K", "values 3\nsubsets 8\ndistinct 7\n"
       "least 0\ngreatest 6\nreference 1\nmatching 6\nmode 3\nmode-count 2\nmean 3\n"
       "deviation 1.8708286933869707\n", "", 0},
      {"1 5", "--bins=0", "",
       "subset-sums: --bins takes a whole number from 1 to 16777216, got '0'\n", 1},
      {"1 5", "--bins=16777217", "",
       "subset-sums: --bins takes a whole number from 1 to 16777216, got '16777217'\n", 1},
      {"1 5", "--bins=+3", "",
       "subset-sums: --bins takes a whole number from 1 to 16777216, got '+3'\n", 1},
      {"1 5", "--bins=", "",
       "subset-sums: --bins takes a whole number from 1 to 16777216, got ''\n", 1},
      {"1 5", "--summary --bins=4", "",
       "subset-sums: --summary and --bins cannot be used together\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.arguments);
    Outcome o = run_binary(c.input, c.arguments);
    EXPECT_EQ(o.out, as_written(c.out));
    EXPECT_EQ(o.err, as_written(c.err));
    EXPECT_EQ(o.status, c.status);
  }
}

}  // namespace
