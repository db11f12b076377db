// subset-sums: reads a count and that many integers, writes the sum of every subset, then how
// often each sum occurs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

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
    "Usage: subset-sums [--help | --version] < input\n"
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
    "Exit status: 0 when the report was written; 1 when the count is out of range, a write\n"
    "failed or memory ran out.\n";

// Writes `text` to stdout; a write that fails is reported like any other write error.
int print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fprintf(stderr, "%s: write error: %s\n", subset_sums::kProgramName, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Only these two arguments mean anything; any other is ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return print(kUsage);
    if (std::strcmp(argv[i], "--version") == 0)
      return print("subset-sums " SUBSET_SUMS_VERSION "\n");
  }

  // The input is read token by token through the C++ stream; unsynchronised, it reads in blocks
  // of what is available, never waiting for more than the next value needs.
  std::ios::sync_with_stdio(false);
  subset_sums::FdSink out(1);
  const auto policy =
      isatty(1) ? subset_sums::Flush::at_every_line : subset_sums::Flush::at_section_ends;
  return subset_sums::run(std::cin, out, policy, std::cerr);
}
