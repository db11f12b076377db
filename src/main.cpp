// subset-sums: reads a count and that many integers, writes the sum of every subset, then how
// often each sum occurs.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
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
#include "distribution.hpp"
#include "fd_input.hpp"
#include "output.hpp"
#include "tool.hpp"

#ifndef SUBSET_SUMS_VERSION
#define SUBSET_SUMS_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: subset-sums [--threads=N] [--no-sum-line | --summary | --bins=K]\n"
    "                   [--progress] < input\n"
    "       subset-sums --help | --version\n"
    "\n"
    "Reads a count n and then n integers (32-bit, signed) from standard input,\n"
    "separated by any whitespace. Writes to standard output:\n"
    "  - the sum of each of the 2^n subsets, each followed by a space, on one line;\n"
    "  - one line \"count sum\" for each distinct sum, in ascending order of sum;\n"
    "  - the number of subsets that reach the greatest sum, on a line of its own;\n"
    "  - every sum reached exactly that often, each followed by a space.\n"
    "n is 0 to 29, or 0 to 63 without the sum line (--no-sum-line, --summary,\n"
    "--bins). Sums wrap modulo 2^32. Input that cannot be read in full is warned\n"
    "about on standard error and the missing values count as 0. Nothing after the\n"
    "last value is used; a file on standard input is left just after it.\n"
    "\n"
    "  --threads=N, --threads N\n"
    "                 work on N threads in all, 1 to 4096, this one included\n"
    "                 (default: one per CPU the process may use)\n"
    "  --no-sum-line  leave the sum line out, without computing it: the output\n"
    "                 starts at the first \"count sum\" line\n"
    "  --summary      write instead the facts of the distribution, a line\n"
    "                 \"name value\" each: values, subsets, distinct, least,\n"
    "                 greatest, reference, matching, mode, mode-count, mean and\n"
    "                 deviation\n"
    "  --bins=K       write instead the counts added up into at most K buckets of\n"
    "                 equal width from the least sum to the greatest, a line\n"
    "                 \"count low high\" each, K from 1 to 16777216; the way to\n"
    "                 plot a large input:\n"
    "                   subset-sums --bins=500 < in | subset-sums-plot > dist.png\n"
    "  --progress     show on standard error the part being written, the percent\n"
    "                 done, the bytes written, the rate and the time left\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status: 0 when the output was written; 1 when the count is out of range,\n"
    "the input could not be read, a write failed, memory ran out or an option is\n"
    "invalid.\n";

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

// The value of an option's whole number (--threads=N or --threads N): digits only, from 1 to
// `most`; 0 otherwise.
std::uint32_t whole_number(const std::string& text, std::uint32_t most) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const auto value = static_cast<std::uint32_t>(std::stoul(text));
  return value <= most ? value : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using subset_sums::kProgramName;
  int threads = 0;
  subset_sums::RunOptions options;
  bool progress = false;
  bool summary = false;
  bool bins = false;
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
    if (arg == "--summary") {
      summary = true;
      continue;
    }
    // --threads=N or --threads N, and --bins likewise.
    const bool is_threads = arg == "--threads" || arg.rfind("--threads=", 0) == 0;
    const bool is_bins = arg == "--bins" || arg.rfind("--bins=", 0) == 0;
    if (!is_threads && !is_bins) {
      // Ignored, as they always were, but not in silence.
      if (arg.size() > 1 && arg[0] == '-')
        std::fprintf(stderr, "%s: warning: unknown option '%s' ignored\n", kProgramName,
                     arg.c_str());
      else
        std::fprintf(stderr, "%s: warning: '%s' ignored; the input is read from standard input\n",
                     kProgramName, arg.c_str());
      continue;
    }
    const std::string name = is_threads ? "--threads" : "--bins";
    std::string value;
    if (arg == name) {
      value = i + 1 < argc ? argv[++i] : "";
    } else {
      value = arg.substr(name.size() + 1);
    }
    const std::uint32_t most = is_threads ? 4096 : subset_sums::kMostBins;
    const std::uint32_t number = whole_number(value, most);
    if (number == 0) {
      std::fprintf(stderr, "%s: %s takes a whole number from 1 to %u, got '%s'\n", kProgramName,
                   name.c_str(), static_cast<unsigned>(most), value.c_str());
      return 1;
    }
    if (is_threads) {
      threads = static_cast<int>(number);
    } else {
      options.bins = number;
      bins = true;
    }
  }
  if (summary && bins) {
    std::fprintf(stderr, "%s: --summary and --bins cannot be used together\n", kProgramName);
    return 1;
  }
  if (summary) options.form = subset_sums::RunOptions::Form::summary;
  if (bins) options.form = subset_sums::RunOptions::Form::bins;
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
  // Redraws fit the terminal's width: a wider line would wrap and scroll at every redraw.
  if (progress_settings.terminal) progress_settings.width = subset_sums::terminal_width(2);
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
