// --progress as a user sees it: on a terminal (a pseudo-terminal here) and in a log, while a slow
// reader holds the run back long enough for several updates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const std::string kTool = SUBSET_SUMS_TOOL;

// About 5 MB of output: at the pace below the run takes a few seconds.
const char* const kEighteenValues =
    "18 -7 1000000007 3 -2147483648 12 99 -400000 65536 2147483647 5 5 -1 123456789 -98765 17 0 "
    "31337 -2";

struct Finished {
  std::string out;
  std::string err;
  int status = -1;
};

// A file holding `text`, removed when the test ends.
class InputFile {
 public:
  explicit InputFile(const std::string& text)
      : path_(::testing::TempDir() + "subset-sums-progress-" + std::to_string(::getpid())) {
    std::ofstream(path_) << text;
  }
  ~InputFile() { ::unlink(path_.c_str()); }
  int open() const { return ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); }

 private:
  std::string path_;
};

// Appends what `fd` has to `text`; false at its end (or when the terminal's other side is gone).
bool drain(int fd, std::string& text, std::size_t most = 1 << 16) {
  char buffer[1 << 16];
  const ssize_t got = ::read(fd, buffer, std::min(most, sizeof buffer));
  if (got <= 0) return false;
  text.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// Runs the program with `args` on `input`, its stderr on `err_fd` (read back through `err_read`,
// which may be the same descriptor's other side), and reads its stdout at most `per_read` bytes
// every 25 ms: a reader slow enough that the run lasts seconds. 0 reads as fast as it comes. The
// reader goes away once it has `stop_after` bytes.
Finished run_slowly(const char* args, const std::string& input, int err_fd, int err_read,
                    std::size_t per_read, std::size_t stop_after = SIZE_MAX) {
  InputFile file(input);
  int out[2];
  if (::pipe(out) != 0) return {};
  for (int fd : out) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const int in = file.open();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err_fd, 2);
    ::execl(kTool.c_str(), kTool.c_str(), args, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in);
  ::close(out[1]);
  ::close(err_fd);
  Finished run;
  bool out_open = true;
  bool err_open = true;
  auto next_read = std::chrono::steady_clock::now();
  while (out_open || err_open) {
    pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err_read : -1, POLLIN, 0}};
    ::poll(p, 2, 25);
    if (err_open && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
      err_open = drain(err_read, run.err);
    // Once the program has closed its stderr, what is left in the pipe is read at once.
    if (out_open && (p[0].revents & (POLLIN | POLLHUP)) != 0 &&
        (!err_open || std::chrono::steady_clock::now() >= next_read)) {
      out_open = drain(out[0], run.out, per_read > 0 ? per_read : 1 << 16);
      if (run.out.size() >= stop_after) {
        ::close(out[0]);
        out_open = false;
        out[0] = -1;
      }
      if (per_read > 0)
        next_read =
            std::max(next_read, std::chrono::steady_clock::now()) + std::chrono::milliseconds(25);
    }
  }
  if (out[0] >= 0) ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Stdout of a run without --progress, read as fast as it comes.
std::string plain_output(const std::string& input) {
  int null_err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int unused[2];
  if (::pipe(unused) != 0) return {};
  ::close(unused[1]);
  const Finished run = run_slowly("--threads=2", input, null_err, unused[0], 0);
  ::close(unused[0]);
  return run.out;
}

// A pseudo-terminal that passes on the bytes as the program wrote them, without the terminal's
// line-end translation; its two sides, or -1s.
struct Terminal {
  int master = -1;
  int side = -1;
};
Terminal open_terminal() {
  Terminal t;
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) return {};
  t.side = ::open(::ptsname(t.master), O_RDWR | O_NOCTTY);
  termios settings;
  if (t.side < 0 || ::tcgetattr(t.side, &settings) != 0) return {};
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  if (::tcsetattr(t.side, TCSANOW, &settings) != 0) return {};
  ::fcntl(t.master, F_SETFD, FD_CLOEXEC);
  return t;
}

TEST(ProgressProcess, OnATerminalOneLineIsRedrawnAndEndedAtTheEnd) {
  const Terminal terminal = open_terminal();
  ASSERT_GE(terminal.side, 0);
  const Finished run =
      run_slowly("--progress", kEighteenValues, terminal.side, terminal.master, 16 << 10);
  ::close(terminal.master);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == plain_output(kEighteenValues));
  ASSERT_FALSE(run.err.empty());
  // Redrawn several times, each time from the start of the line, and one line end, the last.
  EXPECT_GE(std::count(run.err.begin(), run.err.end(), '\r'), 4) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(run.err.substr(run.err.rfind('\r'), 26), "\rsubset-sums: done, 100%, ") << run.err;
}

TEST(ProgressProcess, OnANarrowTerminalEveryRedrawLeavesItsLastColumnFree) {
  const Terminal terminal = open_terminal();
  ASSERT_GE(terminal.side, 0);
  winsize size{};
  size.ws_row = 20;
  size.ws_col = 40;
  ASSERT_EQ(::ioctl(terminal.side, TIOCSWINSZ, &size), 0);
  const Finished run =
      run_slowly("--progress", kEighteenValues, terminal.side, terminal.master, 16 << 10);
  ::close(terminal.master);
  EXPECT_EQ(run.status, 0);
  EXPECT_GE(std::count(run.err.begin(), run.err.end(), '\r'), 4) << run.err;
  // What each carriage return starts, the spaces that cover a longer line before it included.
  for (std::size_t at = 0; (at = run.err.find('\r', at)) != std::string::npos; ++at) {
    const std::size_t end = std::min(run.err.find_first_of("\r\n", at + 1), run.err.size());
    EXPECT_LT(end - at - 1, 40u) << run.err.substr(at + 1, end - at - 1);
  }
  EXPECT_NE(run.err.substr(run.err.rfind('\r')).find("done, 100%"), std::string::npos) << run.err;
}

TEST(ProgressProcess, AReaderThatGoesAwayStillEndsTheLineAndTheRunBySigpipe) {
  std::signal(SIGPIPE, SIG_DFL);  // as a shell starts the program
  const Terminal terminal = open_terminal();
  ASSERT_GE(terminal.side, 0);
  const Finished run =
      run_slowly("--progress", kEighteenValues, terminal.side, terminal.master, 16 << 10, 1 << 20);
  ::close(terminal.master);
  EXPECT_EQ(run.status, 128 + SIGPIPE);
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.front(), '\r');
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_EQ(run.err.find("100%"), std::string::npos) << run.err;
}

TEST(ProgressProcess, InALogAWholeLineComesEverySecondAndTheLastSays100) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
  const Finished run = run_slowly("--progress", kEighteenValues, err[1], err[0], 12 << 10);
  ::close(err[0]);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out == plain_output(kEighteenValues));
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
  ASSERT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.back(), '\n');
  // Updates before the last; each line whole.
  EXPECT_GE(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
  const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
  EXPECT_EQ(last.rfind("subset-sums: done, 100%, ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find("100%"), run.err.size() - last.size() + 19) << run.err;
}

TEST(ProgressProcess, AShortRunShowsOnlyItsLastLine) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
  const Finished run = run_slowly("--progress", "3 1 2 3", err[1], err[0], 0);
  ::close(err[0]);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.rfind("subset-sums: done, 100%, 59 B in under 1 s at ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

}  // namespace
