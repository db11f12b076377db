// subset-sums: reads a count and that many integers, writes the sum of every subset, then how
// often each sum occurs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "cpus.hpp"
#include "fd_input.hpp"
#include "output.hpp"
#include "tool.hpp"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#ifndef SUBSET_SUMS_VERSION
#define SUBSET_SUMS_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: subset-sums [--threads=N] < input\n"
    "       subset-sums --help | --version\n"
    "\n"
    "Reads a count n (0 to 29) and then n integers (32-bit, signed) from standard input,\n"
    "separated by any whitespace. Writes to standard output:\n"
    "  - the sum of each of the 2^n subsets, each followed by a space, on one line;\n"
    "  - one line \"count sum\" for each distinct sum, in ascending order of sum;\n"
    "  - the number of subsets that reach the greatest sum, on a line of its own;\n"
    "  - every sum reached exactly that often, each followed by a space.\n"
    "Sums wrap modulo 2^32. Input that cannot be read in full is warned about on standard\n"
    "error and the missing values count as 0.\n"
    "\n"
    "\n"
    "  --threads=N  format on at most N threads (default: one per CPU the process may use)\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when the report was written; 1 when the count is out of range, a write\n"
    "failed, memory ran out or an option is invalid.\n";

// Writes `text` to stdout; a write that fails is reported like any other write error.
int print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "%s: write error: %s\n", subset_sums::kProgramName, std::strerror(errno));
  return 1;
}

// The value of --threads=N or --threads N, or 0 when it is not a whole number from 1 up.
int thread_count(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < 1 || value > 4096) return 0;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  subset_sums::Tuning tuning;
  tuning.threads = 0;
  // Only these arguments mean anything; any other is ignored.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return print(kUsage);
    if (arg == "--version") return print("subset-sums " SUBSET_SUMS_VERSION "\n");
    const char* value = nullptr;
    if (arg.rfind("--threads=", 0) == 0)
      value = argv[i] + std::strlen("--threads=");
    else if (arg == "--threads")
      value = i + 1 < argc ? argv[++i] : "";
    if (value == nullptr) continue;
    tuning.threads = thread_count(value);
    if (tuning.threads == 0) {
      std::fprintf(stderr, "%s: --threads takes a whole number from 1 to 4096, got '%s'\n",
                   subset_sums::kProgramName, value);
      return 1;
    }
  }
  if (tuning.threads == 0) tuning.threads = subset_sums::usable_cpus();

  const bool terminal = isatty(1);
  const auto policy =
      terminal ? subset_sums::Flush::at_every_line : subset_sums::Flush::at_section_ends;
  subset_sums::FdSink out(1);
#ifdef _WIN32
  // The input is read token by token through the C++ stream; unsynchronised, it reads in blocks
  // of what is available, never waiting for more than the next value needs.
  std::ios::sync_with_stdio(false);
  return subset_sums::run(std::cin, out, policy, std::cerr, tuning);
#else
  // A pipe the reader drains in large reads is cheaper for both sides.
  if (!terminal) subset_sums::enlarge_pipe(1, std::size_t{1} << 20);
  subset_sums::FdStreamBuf input(0);
  std::istream in(&input);
  return subset_sums::run(in, out, policy, std::cerr, tuning);
#endif
}
