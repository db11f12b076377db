// The progress shown on stderr, on a clock driven by hand: its pace, its lines, and a run with it.
#include "progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_files.hpp"
#include "tool.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = subset_sums::ProgressSettings::Clock;

// A clock that moves only when the test says so.
struct ManualClock {
  Clock::time_point t{};
  std::function<Clock::time_point()> reader() {
    return [this] { return t; };
  }
};

// Each expects 2 KiB, until its jobs say otherwise.
const std::vector<subset_sums::ProgressPart> kThreeParts = {
    {"sum line", 2, 2048}, {"histogram", 2, 2048}, {"matching sums", 2, 2048}};

TEST(Progress, LogGetsAWholeLinePerIntervalAfterTheFirstSecond) {
  ManualClock clock;
  std::ostringstream err;
  subset_sums::Progress progress(err, {false, 1s, 1s, clock.reader()});
  progress.start(kThreeParts);
  clock.t += 500ms;
  progress.wrote(0, 1000);
  EXPECT_EQ(err.str(), "");  // too soon
  clock.t += 500ms;
  progress.wrote(1, 1048);
  EXPECT_EQ(err.str(), "subset-sums: histogram, 33%, 2.0 KiB at 2.0 KiB/s, about 2 s left\n");
  clock.t += 500ms;
  // The histogram writes nothing: the matching sums are expected to write nothing either, until
  // their first job writes as much as the sum line did.
  progress.wrote(2, 0);
  progress.wrote(3, 0);  // not a second since the last line
  clock.t += 500ms;
  progress.wrote(4, 2048);
  clock.t += 500ms;
  progress.finish(true);
  EXPECT_EQ(err.str(),
            "subset-sums: histogram, 33%, 2.0 KiB at 2.0 KiB/s, about 2 s left\n"
            "subset-sums: matching sums, 66%, 4.0 KiB at 2.0 KiB/s, about 1 s left\n"
            "subset-sums: done, 100%, 4.0 KiB in 3 s at 1.6 KiB/s\n");
}

// A summary or the bins count the ranges walked: no bytes, no rate, and nothing claimed before
// the ranges are known. The check hears of them on the calling thread, the ranges finished on
// every thread at once: 4 of 16 at the first call, where one range in four is its own.
TEST(Progress, ARunThatCountsJobsShowsNoBytes) {
  ManualClock clock;
  std::ostringstream err;
  subset_sums::Progress progress(err, {false, 1s, 1s, clock.reader()});
  const subset_sums::Check check = progress.counting("summary");
  clock.t += 1s;
  check(0, 0);  // the build, before any range is known
  check(0, 16);
  clock.t += 1s;
  check(4, 16);
  clock.t += 1s;
  check(8, 16);
  check(12, 16);
  check(16, 16);
  progress.finish(true);
  EXPECT_EQ(err.str(),
            "subset-sums: starting, 0%\n"
            "subset-sums: summary, 25%, about 6 s left\n"
            "subset-sums: summary, 50%, about 3 s left\n"
            "subset-sums: done, 100% in 3 s\n");
}

TEST(Progress, TerminalRedrawsOneLineAndEndsIt) {
  ManualClock clock;
  std::ostringstream err;
  subset_sums::Progress progress(err, {true, 1s, 200ms, clock.reader()});
  progress.start({{"sum line", 100, 1.0}});  // the first job says how far off that is
  clock.t += 1s;
  progress.wrote(0, 5u << 20);
  const std::string first =
      "subset-sums: sum line, 1%, 5.0 MiB at 5.0 MiB/s, about 1 min 39 s left";
  EXPECT_EQ(err.str(), "\r" + first);
  // Shorter than the line before: spaces cover the rest of it.
  clock.t += 100ms;
  for (std::size_t job = 1; job < 98; ++job) progress.wrote(job, 0);  // too soon to redraw
  clock.t += 99s - 100ms;
  progress.wrote(98, 0);
  const std::string second = "subset-sums: sum line, 99%, 5.0 MiB at 51.2 KiB/s, about 1 s left";
  ASSERT_LT(second.size(), first.size());
  EXPECT_EQ(err.str(),
            "\r" + first + "\r" + second + std::string(first.size() - second.size(), ' '));
  progress.finish(true);
  const std::string last = "subset-sums: done, 100%, 5.0 MiB in 1 min 40 s at 51.2 KiB/s";
  EXPECT_EQ(err.str().substr(err.str().rfind('\r')),
            "\r" + last + std::string(second.size() - last.size(), ' ') + "\n");
}

TEST(Progress, ALineWiderThanTheTerminalLosesWholePiecesTheLeastNeededFirst) {
  // At each width, the update and the last line; none takes the terminal's last column.
  struct Case {
    std::size_t width;
    const char* update;
    const char* last;
  };
  const std::string update = "subset-sums: histogram, 33%, 2.0 KiB at 2.0 KiB/s, about 2 s left";
  const std::string last = "subset-sums: done, 100%, 2.0 KiB in 2 s at 1.0 KiB/s";
  const Case cases[] = {
      {0, update.c_str(), last.c_str()},  // unknown: nothing is cut
      {update.size() + 1, update.c_str(), last.c_str()},
      {update.size(), "subset-sums: histogram, 33%, 2.0 KiB, about 2 s left", last.c_str()},
      {40, "histogram, 33%, 2.0 KiB, about 2 s left", "subset-sums: done, 100%, 2.0 KiB in 2 s"},
      {30, "histogram, 33%", "done, 100%, 2.0 KiB in 2 s"},
      {11, "33%", "done, 100%"},
      {10, "33%", "100%"},
      {3, "33", "10"},  // too narrow even for the percent
      {1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    for (bool terminal : {true, false}) {
      ManualClock clock;
      std::ostringstream err;
      subset_sums::Progress progress(err, {terminal, 1s, 1s, clock.reader(), c.width});
      progress.start(kThreeParts);
      clock.t += 500ms;
      progress.wrote(0, 1000);
      clock.t += 500ms;
      progress.wrote(1, 1048);
      clock.t += 1s;
      progress.finish(true);
      if (!terminal) {  // a log is never cut
        EXPECT_EQ(err.str(), update + "\n" + last + "\n");
        continue;
      }
      const std::string first = c.update, second = c.last;
      const std::string cover(first.size() > second.size() ? first.size() - second.size() : 0, ' ');
      EXPECT_EQ(err.str(), "\r" + first + "\r" + second + cover + "\n");
      if (c.width > 0) {
        EXPECT_LT(std::max(first.size(), second.size()), c.width);
      }
    }
  }
}

TEST(Progress, PercentStaysBelowAHundredUntilTheRunEndsWell) {
  ManualClock clock;
  std::ostringstream err;
  subset_sums::Progress progress(err, {false, 0s, 1ns, clock.reader()});
  // An empty part is passed over; a part that writes more than expected raises what the parts
  // after it are expected to write, but the percent shown never goes back.
  progress.start({{"sum line", 0, 0}, {"histogram", 1, 30}, {"matching sums", 3, 30}});
  const std::size_t bytes[] = {30, 5, 100, 10};
  for (std::size_t job = 0; job < 4; ++job) {
    clock.t += 1s;
    progress.wrote(job, bytes[job]);
  }
  EXPECT_EQ(err.str(),
            "subset-sums: matching sums, 50%, 30 B at 30 B/s, about 1 s left\n"
            "subset-sums: matching sums, 77%, 35 B at 18 B/s, about 1 s left\n"
            // 72% by what the jobs now say
            "subset-sums: matching sums, 77%, 135 B at 45 B/s, about 1 s left\n"
            "subset-sums: matching sums, 99%, 145 B at 36 B/s, under 1 s left\n");
  progress.finish(true);
  EXPECT_NE(err.str().find("done, 100%"), std::string::npos);
}

TEST(Progress, AShortRunShowsOneLineAndAFailedOneOnlyEndsWhatItDrew) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    ManualClock clock;
    std::ostringstream done, failed, failed_drawn;
    subset_sums::Progress quick(done, {terminal, 1s, 1ms, clock.reader()});
    subset_sums::Progress broken(failed, {terminal, 1s, 1ms, clock.reader()});
    subset_sums::Progress drawn(failed_drawn, {terminal, 1s, 1ms, clock.reader()});
    for (subset_sums::Progress* p : {&quick, &broken, &drawn}) p->start(kThreeParts);
    clock.t += 10ms;
    for (std::size_t job = 0; job < 6; ++job) quick.wrote(job, 1);
    quick.finish(true);
    broken.wrote(0, 1);
    broken.finish(false);
    clock.t += 2s;
    drawn.wrote(0, 1);
    drawn.finish(false);
    drawn.finish(false);
    const std::string start = terminal ? "\r" : "";
    EXPECT_EQ(done.str(), start + "subset-sums: done, 100%, 6 B in under 1 s at 600 B/s\n");
    EXPECT_EQ(failed.str(), "");
    const std::string line = "subset-sums: sum line, 16%, 1 B at 0 B/s, about 10 s left\n";
    EXPECT_EQ(failed_drawn.str(), start + line);
  }
}

TEST(Progress, ThePartsAreExpectedToWriteAboutWhatTheyDo) {
  // The sum line's share of the output, as expected and as written: distinct sums make the three
  // parts alike; sums that repeat make the sum line nearly all of it.
  const std::pair<std::vector<std::int32_t>, double> cases[] = {
      {{-56246294, 1580450951, 397676151, -1225311906, -2103560998, 63645239, 2130081525,
        -2010335454, 436219553, -1909779342, 115018983, -1763625006, 1135747015, 1355027405,
        1670624083},
       0.31},
      {{-7, 1000000007, 3, -2147483648, 12, 99, -400000, 65536, 2147483647, 5, 5, -1, 123456789,
        -98765, 17, 0, 31337, -2},
       0.93},
      {std::vector<std::int32_t>(16, 3), 0.99},
  };
  for (const auto& [values, share] : cases) {
    subset_sums::Input input;
    input.n = static_cast<std::int32_t>(values.size());
    input.A.insert(input.A.end(), values.begin(), values.end());
    const auto parts = subset_sums::expected_parts(input, 4, 2);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].jobs, 4u);
    EXPECT_EQ(parts[2].jobs, 2u);
    const double expected = parts[0].bytes / (parts[0].bytes + parts[1].bytes + parts[2].bytes);
    EXPECT_NEAR(expected, share, 0.05) << values.size() << " values";
  }
}

// Stdout, stderr and status of a run on tiny jobs over three threads, with a clock that moves a
// second at each reading, so that every job written is an update.
Outcome run_tool(const std::string& input, subset_sums::Sink& out, bool progress, bool terminal,
                 bool sum_line = true) {
  ManualClock clock;
  std::istringstream in(input);
  std::ostringstream err;
  subset_sums::Progress meter(err, {terminal, 1s, 1s, [&clock] { return clock.t += 1s; }});
  subset_sums::Tuning tuning;
  tuning.threads = 3;
  tuning.sum_line_job = 8;
  tuning.range_entries = 16;
  subset_sums::RunOptions options;
  options.sum_line = sum_line;
  if (progress) options.progress = &meter;
  const int status = subset_sums::run(in, out, err, tuning, options);
  auto* text = dynamic_cast<subset_sums::StringSink*>(&out);
  return {text ? text->text : "", err.str(), status};
}

const char* const kTenValues = "10 3 -1 4 1 -5 9 2 -6 5 3";

// The parts named in `err`'s lines, each once, in the order they first appear.
std::vector<std::string> parts_named(const std::string& err) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; (at = err.find("subset-sums: ", at)) != std::string::npos;) {
    at += 13;
    const std::string part = err.substr(at, err.find(',', at) - at);
    if (parts.empty() || parts.back() != part) parts.push_back(part);
  }
  return parts;
}

TEST(Progress, ARunKeepsItsStdoutAndShowsEveryPartInOrder) {
  for (bool sum_line : {true, false}) {
    SCOPED_TRACE(sum_line);
    subset_sums::StringSink plain_out, shown_out;
    const Outcome plain = run_tool(kTenValues, plain_out, false, false, sum_line);
    const Outcome shown = run_tool(kTenValues, shown_out, true, false, sum_line);
    EXPECT_EQ(plain.err, "");
    EXPECT_TRUE(shown.out == plain.out);
    EXPECT_EQ(shown.status, 0);
    std::vector<std::string> expected = {"sum line", "histogram", "matching sums", "done"};
    if (!sum_line) expected.erase(expected.begin());
    EXPECT_EQ(parts_named(shown.err), expected) << shown.err;
    // Percents rise, and only the last line says 100.
    int last = -1;
    for (std::size_t at = 0; (at = shown.err.find("%", at)) != std::string::npos; ++at) {
      const int percent = std::stoi(shown.err.substr(shown.err.rfind(", ", at) + 2));
      EXPECT_GE(percent, last);
      EXPECT_EQ(percent == 100, shown.err.find('%', at + 1) == std::string::npos);
      last = percent;
    }
    EXPECT_EQ(last, 100);
  }
}

// Takes `room` bytes, then fails as a full disk or a reader that went away does.
class FailingSink : public subset_sums::Sink {
 public:
  FailingSink(std::size_t room, int error) : room_(room), error_(error) {}
  void write(const char*, std::size_t size) override {
    if (size > room_) throw subset_sums::WriteError(error_);
    room_ -= size;
  }

 private:
  std::size_t room_;
  int error_;
};

TEST(Progress, FailuresEndTheLineBeforeTheirMessage) {
  // A write error, a reader gone, a refused count: each message on a line of its own.
  FailingSink full(400, ENOSPC), gone(400, EPIPE), unused(0, 0);
  const Outcome no_space = run_tool(kTenValues, full, true, true);
  EXPECT_EQ(no_space.status, 1);
  const std::string message = "subset-sums: write error: No space left on device\n";
  ASSERT_GT(no_space.err.size(), message.size());
  EXPECT_EQ(no_space.err.substr(no_space.err.size() - message.size() - 1), "\n" + message);
  EXPECT_EQ(no_space.err.find("100%"), std::string::npos);

  const Outcome epipe = run_tool(kTenValues, gone, true, true);
  EXPECT_EQ(epipe.status, 1);
  EXPECT_EQ(epipe.err.front(), '\r');
  EXPECT_EQ(epipe.err.back(), '\n');
  EXPECT_EQ(epipe.err.find("subset-sums: write error"), std::string::npos);

  const Outcome refused = run_tool("70 1 2", unused, true, true);
  EXPECT_EQ(refused.err,
            "subset-sums: the count must be between 0 and 29 with the sum line, got 70; "
            "--no-sum-line, --summary and --bins take more\n");
  EXPECT_EQ(refused.status, 1);
}

}  // namespace
