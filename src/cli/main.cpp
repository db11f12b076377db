// subset-sums: reads a count and that many integers, writes the sum of every subset, then how
// often each sum occurs.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "cpus.hpp"
#include "fd_input.hpp"
#include "options.hpp"
#include "output.hpp"
#include "tool.hpp"

#ifndef SUBSET_SUMS_VERSION
#define SUBSET_SUMS_VERSION "unknown"
#endif

namespace {

using namespace subset_sums;

// Writes `text` to stdout; a write that fails is reported as the run reports it.
int print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  // A reader that went away is no news, as in a run; the status still says so.
  if (errno != EPIPE)
    std::fprintf(stderr, "%s: write error: %s\n", kProgramName, std::strerror(errno));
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
class WatchedSink : public Sink {
 public:
  explicit WatchedSink(Sink& out) : out_(out) {}
  void write(const char* data, std::size_t size) override {
    try {
      out_.write(data, size);
    } catch (const WriteError& e) {
      reader_gone = e.error() == EPIPE;
      throw;
    }
  }
  bool reader_gone = false;

 private:
  Sink& out_;
};

// The progress line's settings for the terminal (or log) on stderr.
ProgressSettings progress_settings() {
  ProgressSettings settings;
  // One line redrawn on the terminal, unless the output goes there too: the redraws would
  // overwrite it on the screen, so whole lines come between its pieces instead.
  settings.terminal = is_terminal(2) && !is_terminal(1);
  // Redraws fit the terminal's width: a wider line would wrap and scroll at every redraw.
  if (settings.terminal) settings.width = terminal_width(2);
  return settings;
}

// Runs on `out` as run() does. A reader that goes away ends the run by SIGPIPE, which would
// leave a progress line drawn on the terminal unended: the signal waits until the line is ended,
// then ends the run as ever.
int run_holding_sigpipe(std::istream& in, Sink& out, const Tuning& tuning,
                        const RunOptions& options) {
#ifdef SIGPIPE
  WatchedSink watched(out);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  if (previous != SIG_DFL) std::signal(SIGPIPE, previous);
  const int status = run(in, watched, std::cerr, tuning, options);
  if (previous == SIG_DFL && watched.reader_gone) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return status;
#else
  return run(in, out, std::cerr, tuning, options);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command = parse_command_line(argc, argv);
  switch (command.action) {
    case CommandLine::Action::help:
      return print(kUsage);
    case CommandLine::Action::version:
      return print("subset-sums " SUBSET_SUMS_VERSION "\n");
    case CommandLine::Action::invalid:
      return 1;
    case CommandLine::Action::run:
      break;
  }
  // As many as asked: what is in flight is the run's budget, not a cost per thread.
  Tuning tuning;
  tuning.threads = command.threads == 0 ? usable_cpus() : command.threads;
  tuning.memory = command.memory;

  FdSink out(1);
  // A pipe the reader drains in large reads is cheaper for both sides.
  enlarge_pipe(1, kPipeBytes);
  FdStreamBuf input(0);
  std::istream in(&input);
  const ProgressSettings settings = progress_settings();
  Progress meter(std::cerr, settings);
  if (command.progress) command.options.progress = &meter;
  if (command.progress && settings.terminal)
    return run_holding_sigpipe(in, out, tuning, command.options);
  return run(in, out, std::cerr, tuning, command.options);
}
