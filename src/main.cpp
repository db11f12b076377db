// subset-sums: reads a count and that many integers, writes the sum of every subset, then how
// often each sum occurs.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cpus.hpp"
#include "fd_input.hpp"
#include "output.hpp"
#include "tool.hpp"

#ifndef SUBSET_SUMS_VERSION
#define SUBSET_SUMS_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: subset-sums [--threads=N] [--no-sum-line] [--progress] < input\n"
    "       subset-sums --help | --version\n"
    "\n"
    "Reads a count n (0 to 29) and then n integers (32-bit, signed) from standard input,\n"
    "separated by any whitespace. Writes to standard output:\n"
    "  - the sum of each of the 2^n subsets, each followed by a space, on one line;\n"
    "  - one line \"count sum\" for each distinct sum, in ascending order of sum;\n"
    "  - the number of subsets that reach the greatest sum, on a line of its own;\n"
    "  - every sum reached exactly that often, each followed by a space.\n"
    "Sums wrap modulo 2^32. Input that cannot be read in full is warned about on standard\n"
    "error and the missing values count as 0. Nothing after the last value is used; a file\n"
    "on standard input is left just after it for the next reader.\n"
    "\n"
    "  --threads=N    work on N threads in all, 1 to 4096, this one included (default:\n"
    "                 one per CPU the process may use); fewer when the input is small\n"
    "  --no-sum-line  leave the sum line out, without computing it: the output starts at\n"
    "                 the first \"count sum\" line, exactly what the full output has after\n"
    "                 its first line end\n"
    "  --progress     show on standard error the part being written, the percent done,\n"
    "                 the bytes written, the rate and the time left: one line redrawn on\n"
    "                 a terminal, a line every second otherwise\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status: 0 when the report was written; 1 when the count is out of range, the\n"
    "input could not be read, a write failed, memory ran out or --threads is invalid.\n";

// Writes `text` to stdout; a write that fails is reported as the run reports it.
int print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  // A reader that went away is no news, as in a run; the status still says so.
  if (errno != EPIPE)
    std::fprintf(stderr, "%s: write error: %s\n", subset_sums::kProgramName, std::strerror(errno));
  return 1;
}

// Whether descriptor `fd` is a terminal.
bool is_terminal(int fd) {
#ifdef _WIN32
  return ::_isatty(fd) != 0;
#else
  return ::isatty(fd) != 0;
#endif
}

// Passes the output on, and remembers whether the reader went away.
class WatchedSink : public subset_sums::Sink {
 public:
  explicit WatchedSink(subset_sums::Sink& out) : out_(out) {}
  void write(const char* data, std::size_t size) override {
    try {
      out_.write(data, size);
    } catch (const subset_sums::WriteError& e) {
      reader_gone = e.error() == EPIPE;
      throw;
    }
  }
  bool reader_gone = false;

 private:
  subset_sums::Sink& out_;
};

// The value of --threads=N or --threads N: digits only, from 1 to 4096; 0 otherwise.
int thread_count(const std::string& text) {
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const int value = std::stoi(text);
  return value <= 4096 ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using subset_sums::kProgramName;
  int threads = 0;
  subset_sums::RunOptions options;
  bool progress = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return print(kUsage);
    if (arg == "--version") return print("subset-sums " SUBSET_SUMS_VERSION "\n");
    if (arg == "--no-sum-line") {
      options.sum_line = false;
      continue;
    }
    if (arg == "--progress") {
      progress = true;
      continue;
    }
    std::string value;
    if (arg.rfind("--threads=", 0) == 0) {
      value = arg.substr(std::strlen("--threads="));
    } else if (arg == "--threads") {
      value = i + 1 < argc ? argv[++i] : "";
    } else {
      // Ignored, as they always were, but not in silence.
      if (arg.size() > 1 && arg[0] == '-')
        std::fprintf(stderr, "%s: warning: unknown option '%s' ignored\n", kProgramName,
                     arg.c_str());
      else
        std::fprintf(stderr, "%s: warning: '%s' ignored; the input is read from standard input\n",
                     kProgramName, arg.c_str());
      continue;
    }
    threads = thread_count(value);
    if (threads == 0) {
      std::fprintf(stderr, "%s: --threads takes a whole number from 1 to 4096, got '%s'\n",
                   kProgramName, value.c_str());
      return 1;
    }
  }
  // As many as asked: what is in flight is the run's budget, not a cost per thread.
  subset_sums::Tuning tuning;
  tuning.threads = threads == 0 ? subset_sums::usable_cpus() : threads;

  subset_sums::FdSink out(1);
  // A pipe the reader drains in large reads is cheaper for both sides.
  subset_sums::enlarge_pipe(1, subset_sums::kPipeBytes);
  subset_sums::FdStreamBuf input(0);
  std::istream in(&input);
  subset_sums::ProgressSettings progress_settings;
  // One line redrawn on the terminal, unless the output goes there too: the redraws would
  // overwrite it on the screen, so whole lines come between its pieces instead.
  progress_settings.terminal = is_terminal(2) && !is_terminal(1);
  subset_sums::Progress meter(std::cerr, progress_settings);
  if (progress) options.progress = &meter;
#ifdef SIGPIPE
  // A reader that goes away ends the run by SIGPIPE, which would leave a progress line drawn on
  // the terminal unended: the signal waits until the line is ended, then ends the run as ever.
  if (progress && progress_settings.terminal) {
    WatchedSink watched(out);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    if (previous != SIG_DFL) std::signal(SIGPIPE, previous);
    const int status = subset_sums::run(in, watched, std::cerr, tuning, options);
    if (previous == SIG_DFL && watched.reader_gone) {
      std::signal(SIGPIPE, SIG_DFL);
      std::raise(SIGPIPE);
    }
    return status;
  }
#endif
  return subset_sums::run(in, out, std::cerr, tuning, options);
}
