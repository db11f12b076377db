// What a shell user sees of the built program: exit status, stderr, and stdout under the ways
// a Unix pipeline can treat it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_files.hpp"

namespace {

const std::string kTool = SUBSET_SUMS_TOOL;

// Runs `command` under bash with TOOL set to the program and SIGPIPE at its default, feeding
// `input` on stdin; stdout and stderr are what the command leaves in $OUT and $ERR.
Outcome shell(const std::string& command, const std::string& input = "") {
  // Whatever this process was started with, the shell and the program start from the default.
  std::signal(SIGPIPE, SIG_DFL);
  const std::string dir = ::testing::TempDir() + "subset-sums-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/in", std::ios::binary) << input;
  const std::string script = "export TOOL='" + kTool + "' IN='" + dir + "/in' OUT='" + dir +
                             "/out' ERR='" + dir + "/err'; : >\"$OUT\"; : >\"$ERR\"; " + command;
  std::ofstream(dir + "/script") << script;
  const int raw = std::system(("bash " + dir + "/script").c_str());
  Outcome result{slurp(dir + "/out"), slurp(dir + "/err"), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
  std::filesystem::remove_all(dir);
  return result;
}

// Enough output (about 5 MB) to cross every job boundary and fill any pipe many times over.
const char* const kEighteenValues =
    "18 -7 1000000007 3 -2147483648 12 99 -400000 65536 2147483647 5 5 -1 123456789 -98765 17 0 "
    "31337 -2";

const char* const kSmallReport =
    "6 3 4 1 5 2 3 0 \n1 0\n1 1\n1 2\n2 3\n1 4\n1 5\n1 6\n1\n0 1 2 4 5 6 ";

TEST(Process, WritesTheReportAndExitsZeroWhateverElseTheArgumentsSay) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"--thread=4", "subset-sums: warning: unknown option '--thread=4' ignored\n"},
      {"values.txt -",
       "subset-sums: warning: 'values.txt' ignored; the input is read from standard input\n"
       "subset-sums: warning: '-' ignored; the input is read from standard input\n"},
  };
  for (const auto& [arguments, warnings] : cases) {
    SCOPED_TRACE(arguments);
    Outcome s = shell("\"$TOOL\" " + std::string(arguments) + " <\"$IN\" >\"$OUT\" 2>\"$ERR\"",
                      "3 1 2 3\n");
    EXPECT_EQ(s.out, kSmallReport);
    EXPECT_EQ(s.err, warnings);
    EXPECT_EQ(s.status, 0);
  }
}

TEST(Process, InputThatCannotBeReadFails) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"$TOOL\" </ >\"$OUT\" 2>\"$ERR\"", "Is a directory"},
      {"\"$TOOL\" <&- >\"$OUT\" 2>\"$ERR\"", "Bad file descriptor"},
      {"\"$TOOL\" 0>>\"$IN\" >\"$OUT\" 2>\"$ERR\"", "Bad file descriptor"},
  };
  for (const auto& [command, reason] : cases) {
    SCOPED_TRACE(command);
    Outcome s = shell(command, "1 5");
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, std::string("subset-sums: read error: ") + reason + "\n");
    EXPECT_EQ(s.status, 1);
  }
}

TEST(Process, LeavesWhatFollowsTheValuesToTheNextReader) {
  // Two inputs in one file, read one after the other, then the rest by cat.
  Outcome s = shell("{ \"$TOOL\"; \"$TOOL\"; cat; } <\"$IN\" >\"$OUT\" 2>\"$ERR\"",
                    "1 5\n2 -1 1 and the rest\n");
  EXPECT_EQ(s.out, "5 0 \n1 0\n1 5\n1\n0 5 0 -1 1 0 \n1 -1\n2 0\n1 1\n1\n-1 1  and the rest\n");
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(s.status, 0);
}

// Whether this system has /dev/full, a device that is always out of space (Linux, FreeBSD).
bool has_dev_full() { return ::access("/dev/full", W_OK) == 0; }

TEST(Process, WriteErrorsFailLoudly) {
  if (!has_dev_full()) GTEST_SKIP() << "no /dev/full here";
  const std::pair<const char*, const char*> cases[] = {
      {"\"$TOOL\" <\"$IN\" >/dev/full 2>\"$ERR\"", "No space left on device"},
      {"\"$TOOL\" <\"$IN\" >&- 2>\"$ERR\"", "Bad file descriptor"},
  };
  for (const auto& [command, reason] : cases) {
    SCOPED_TRACE(command);
    // Large enough that the failure comes mid-report, not only at the final flush.
    Outcome s = shell(command, "20 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
    EXPECT_EQ(s.err, std::string("subset-sums: write error: ") + reason + "\n");
    EXPECT_EQ(s.status, 1);
  }
}

TEST(Process, HelpAndVersionFailAsARunDoes) {
  if (!has_dev_full()) GTEST_SKIP() << "no /dev/full here";
  Outcome full = shell("\"$TOOL\" --help >/dev/full 2>\"$ERR\"");
  EXPECT_EQ(full.err, "subset-sums: write error: No space left on device\n");
  EXPECT_EQ(full.status, 1);
}

TEST(Process, EarlyReaderEndsTheRunQuietly) {
  Outcome s = shell("\"$TOOL\" <\"$IN\" 2>\"$ERR\" | head -c 100 >\"$OUT\"; exit ${PIPESTATUS[0]}",
                    "22 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22");
  EXPECT_EQ(s.out.size(), 100u);
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(s.status, 128 + SIGPIPE);
}

TEST(Process, IgnoredSigpipeStillEndsQuietlyButNotAsSuccess) {
  // The largest input too: every thread must stop soon after the reader goes, not format 17 GB
  // that nobody reads (the timeout only guards against that; it measures nothing).
  for (const char* input :
       {"22 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22",
        "29 1 2 4 8 16 32 64 128 256 512 1024 2048 4096 8192 16384 32768 65536 131072 262144 "
        "524288 1048576 2097152 4194304 8388608 16777216 33554432 67108864 134217728 268435456"}) {
    Outcome s = shell(
        "t=$(command -v timeout) && t=\"$t 60\"; trap '' PIPE; $t \"$TOOL\" <\"$IN\" 2>\"$ERR\" | "
        "head -c 10 >\"$OUT\"; "
        "exit ${PIPESTATUS[0]}",
        input);
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(s.status, 1);
  }
}

TEST(Process, ThreadsChangeNoByte) {
  Outcome one = shell("\"$TOOL\" --threads=1 <\"$IN\" >\"$OUT\" 2>\"$ERR\"", kEighteenValues);
  ASSERT_EQ(one.status, 0);
  for (const char* threads : {"--threads=2", "--threads 7"}) {
    SCOPED_TRACE(threads);
    Outcome many = shell("\"$TOOL\" " + std::string(threads) + " <\"$IN\" >\"$OUT\" 2>\"$ERR\"",
                         kEighteenValues);
    EXPECT_EQ(many.status, 0);
    EXPECT_TRUE(many.out == one.out);
    EXPECT_EQ(many.err, "");
  }
  for (const char* bad : {"--threads=0", "--threads=x", "--threads", "--threads=+5",
                          "--threads=' 5'", "--threads='5 '", "--threads=4097"}) {
    SCOPED_TRACE(bad);
    Outcome s = shell("\"$TOOL\" " + std::string(bad) + " <\"$IN\" >\"$OUT\" 2>\"$ERR\"", "1 5");
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err.rfind("subset-sums: --threads takes a whole number", 0), 0u) << s.err;
  }
}

TEST(Process, HelpAndVersion) {
  Outcome help = shell("\"$TOOL\" --help >\"$OUT\" 2>\"$ERR\" </dev/null");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: subset-sums", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(help.err, "");
  Outcome version = shell("\"$TOOL\" --version >\"$OUT\" 2>\"$ERR\" </dev/null");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("subset-sums ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

// A pipe whose ends are closed in the programs this process starts (pipe2 is not everywhere).
int make_pipe(int (&fds)[2]) {
  if (::pipe(fds) != 0) return -1;
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return 0;
}

#ifndef SUBSET_SUMS_SANITIZED  // the sanitizers need more stack and address space than these
TEST(Process, RunsOnASmallStack) {
  Outcome s = shell("ulimit -s 64; \"$TOOL\" <\"$IN\" >\"$OUT\" 2>\"$ERR\"", "3 1 2 3");
  EXPECT_EQ(s.out, kSmallReport);
  EXPECT_EQ(s.status, 0);
}

TEST(Process, OutOfMemoryFailsBeforeWriting) {
#ifndef __linux__
  GTEST_SKIP() << "ulimit -v is enforced on Linux only";
#endif
  // The histogram of 29 values whose sums are all distinct takes a quarter of a gigabyte, more
  // than the limit.
  std::string powers = "29";
  for (int bit = 0; bit < 29; ++bit) powers.append(" ").append(std::to_string(1 << bit));
  Outcome s = shell("ulimit -v 200000; \"$TOOL\" <\"$IN\" >\"$OUT\" 2>\"$ERR\"", powers);
  EXPECT_EQ(s.out.size(), 0u);
  EXPECT_EQ(s.err, "subset-sums: out of memory\n");
  EXPECT_EQ(s.status, 1);
}
#endif

// Reads from `fd` until `size` bytes have come or `deadline` passes.
std::string read_until(int fd, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  char buffer[4096];
  while (text.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Starts the program on the given descriptors; closes them in this process. Create the other
// descriptors close-on-exec, so that the program holds none but its own.
pid_t spawn(int in, int out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execl(kTool.c_str(), kTool.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  return pid;
}

// Waits for the program; its exit status, or -1 when a signal ended it.
int exit_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Process, VersionToAReaderAlreadyGoneFailsQuietly) {
  // SIGPIPE ignored and the pipe's only reader closed before the program starts: its write
  // fails with EPIPE. Quiet, as a run is, but no success.
  int out[2];
  int err[2];
  ASSERT_EQ(make_pipe(out), 0);
  ASSERT_EQ(make_pipe(err), 0);
  ::close(out[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_IGN);  // kept across exec
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execl(kTool.c_str(), kTool.c_str(), "--version", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  EXPECT_EQ(read_until(err[0], 1, deadline), "");
  ::close(err[0]);
  EXPECT_EQ(exit_status(pid), 1);
}

#if defined(__linux__) && !defined(SUBSET_SUMS_SANITIZED)
// The most memory a run of `n` zeros with `threads` held at once, in KiB, as the system counted
// it for the finished child (which starts as a copy of this process: the same floor for all).
long peak_kib_of_zeros(int n, const std::string& threads) {
  const std::string path = ::testing::TempDir() + "subset-sums-zeros-" + std::to_string(::getpid());
  {
    std::ofstream in(path);
    in << n;
    for (int i = 0; i < n; ++i) in << " 0";
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open(path.c_str(), O_RDONLY), 0);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    ::execl(kTool.c_str(), kTool.c_str(), threads.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ::unlink(path.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << threads;
  return usage.ru_maxrss;
}

TEST(Process, MemoryStaysWithTheWorkWhateverTheThreads) {
  // Zeros have one sum: a table of one entry, whatever its capacity, and output of "0 ". Two
  // threads once asked for the pages of the table's whole capacity (48 MiB more at n = 22), and
  // every thread asked for started, each holding its stack's pages (5 MiB more at n = 26, where
  // 4096 asked plan 768, though 208 chunks in flight keep at most 209 busy).
  struct Row {
    int n;
    const char* few;
    const char* many;
    long most_more_kib;
  };
  for (const Row& row : {Row{22, "--threads=1", "--threads=2", 16 << 10},
                         Row{26, "--threads=64", "--threads=4096", 5 << 9}}) {
    const long few = peak_kib_of_zeros(row.n, row.few);
    const long many = peak_kib_of_zeros(row.n, row.many);
    EXPECT_LE(many, few + row.most_more_kib)
        << "n = " << row.n << ": " << row.few << " peaked at " << few << " KiB, " << row.many
        << " at " << many << " KiB";
  }
}
#endif

TEST(Process, AnswersTypedInputWhileThePipeStaysOpen) {
  int to_tool[2];
  int from_tool[2];
  ASSERT_EQ(make_pipe(to_tool), 0);
  ASSERT_EQ(make_pipe(from_tool), 0);
  const pid_t pid = spawn(to_tool[0], from_tool[1]);
  ASSERT_GE(pid, 0);

  // Typed as a user would: the count on one line, the values on the next, then nothing more.
  const std::string typed = "3\n1 2 3\n";
  ASSERT_EQ(::write(to_tool[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const std::string expected = kSmallReport;
  // Generous: this only guards against a hang, it measures nothing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  EXPECT_EQ(read_until(from_tool[0], expected.size(), deadline), expected);

  ::close(to_tool[1]);
  EXPECT_EQ(exit_status(pid), 0);
  ::close(from_tool[0]);
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

TEST(Process, NonBlockingStdoutLosesNothingToASlowReader) {
  Outcome expected = shell("\"$TOOL\" <\"$IN\" >\"$OUT\"", kEighteenValues);
  const std::string dir = ::testing::TempDir();
  const std::string in_path = dir + "subset-sums-nonblocking-" + std::to_string(::getpid());
  std::ofstream(in_path) << kEighteenValues;
  int from_tool[2];
  ASSERT_EQ(make_pipe(from_tool), 0);
  set_nonblocking(from_tool[1]);
  const pid_t pid = spawn(::open(in_path.c_str(), O_RDONLY | O_CLOEXEC), from_tool[1]);
  // A reader that falls behind: the pipe fills, and every write would block.
  std::string got;
  char buffer[1 << 16];
  for (int round = 0;; ++round) {
    if (round < 20) ::usleep(10000);
    pollfd p{from_tool[0], POLLIN, 0};
    ::poll(&p, 1, -1);
    const ssize_t n = ::read(from_tool[0], buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(from_tool[0]);
  ::unlink(in_path.c_str());
  EXPECT_EQ(exit_status(pid), 0);
  EXPECT_EQ(got.size(), expected.out.size());
  EXPECT_TRUE(got == expected.out);
}

TEST(Process, NonBlockingStdinWaitsForTheRest) {
  int to_tool[2];
  int from_tool[2];
  ASSERT_EQ(make_pipe(to_tool), 0);
  ASSERT_EQ(make_pipe(from_tool), 0);
  set_nonblocking(to_tool[0]);
  const int writer = to_tool[1];
  const pid_t pid = spawn(to_tool[0], from_tool[1]);
  // The values come in two pieces; between them a read finds nothing yet. A program that took
  // that for the end would be gone before the second piece: its write must fail, not kill us.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(::write(writer, "3 1 ", 4), 4);
  ::usleep(200000);
  EXPECT_EQ(::write(writer, "2 3\n", 4), 4);
  std::signal(SIGPIPE, previous);
  const std::string expected = kSmallReport;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  EXPECT_EQ(read_until(from_tool[0], expected.size() + 1, deadline), expected);
  ::close(writer);
  ::close(from_tool[0]);
  EXPECT_EQ(exit_status(pid), 0);
}

TEST(Process, EnlargesThePipeItWritesTo) {
#ifndef F_GETPIPE_SZ
  GTEST_SKIP() << "pipes have a fixed size here";
#else
  int from_tool[2];
  ASSERT_EQ(make_pipe(from_tool), 0);
  const int before = ::fcntl(from_tool[0], F_GETPIPE_SZ);
  int to_tool[2];
  ASSERT_EQ(make_pipe(to_tool), 0);
  ASSERT_EQ(::write(to_tool[1], "1 5", 3), 3);
  ::close(to_tool[1]);
  const pid_t pid = spawn(to_tool[0], from_tool[1]);
  char buffer[64];
  while (::read(from_tool[0], buffer, sizeof buffer) > 0) {
  }
  EXPECT_EQ(exit_status(pid), 0);
  // As far as the system lets an unprivileged process go, up to 1 MiB.
  long most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  EXPECT_EQ(::fcntl(from_tool[0], F_GETPIPE_SZ), std::max<long>(before, std::min(most, 1L << 20)));
  ::close(from_tool[0]);
#endif
}

}  // namespace
