// Reading the command line.
#include "options.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "distribution.hpp"
#include "tuning.hpp"

namespace subset_sums {

// The limits and defaults here are typed out as plain text, while parse_command_line takes its own
// from kMostThreads and kMostBins, so a change to either constant needs the matching edit in this
// text. main prints it through print() exactly as it stands, with no formatting pass, which is why
// "50%" is written with a single percent sign.
const char* const kUsage =
    "Usage: subset-sums [--threads=N] [--memory=SIZE] [--exact]\n"
    "                   [--no-sum-line | --summary | --bins=K] [--progress] < input\n"
    "       subset-sums --help | --version\n"
    "\n"
    "Reads a count n and then n integers (32-bit, signed) from standard input,\n"
    "separated by any whitespace. Writes to standard output:\n"
    "  - the sum of each of the 2^n subsets, each followed by a space, on one line;\n"
    "  - one line \"count sum\" for each distinct sum, in ascending order of sum;\n"
    "  - the number of subsets that reach the greatest sum, on a line of its own;\n"
    "  - every sum reached exactly that often, each followed by a space.\n"
    "n is 0 to 29 with the sum line; without it (--no-sum-line, --summary, --bins)\n"
    "any n the memory budget holds. Sums wrap modulo 2^32 (--exact: the true\n"
    "sums); counts are exact, of any size (2^n for n zeros). Input that cannot be\n"
    "read in full is warned about on standard error and the missing values count\n"
    "as 0. Nothing after the last value is used; a file on standard input is left\n"
    "just after it.\n"
    "\n"
    "  --threads=N, --threads N\n"
    "                 work on at most N threads in all, this one included, N from\n"
    "                 1 to 4096 (default: one per CPU the process may use); a\n"
    "                 run starts no more than its work can use\n"
    "  --memory=SIZE, --memory SIZE\n"
    "                 take at most SIZE of memory for the histogram: a number\n"
    "                 of KiB, or with a suffix b, K, M, G, T (powers of 1024), or\n"
    "                 a percentage of the memory the process may have (default:\n"
    "                 50%); a run that would need more says so and writes nothing\n"
    "  --exact        every sum as it is, a signed 64-bit integer, rather than\n"
    "                 wrapped modulo 2^32: in the sum line, the histogram, the\n"
    "                 summary and the bins\n"
    "  --no-sum-line  leave the sum line out, without computing it: the output\n"
    "                 starts at the first \"count sum\" line\n"
    "  --summary      write instead the facts of the distribution, a line\n"
    "                 \"name value\" each: values, subsets, distinct, least,\n"
    "                 greatest, reference, matching, mode, mode-count, mean and\n"
    "                 deviation\n"
    "  --bins=K, --bins K\n"
    "                 write instead the counts added up into at most K bins of\n"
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
    "the input could not be read, a write failed, memory ran out, an option is\n"
    "invalid, or the sums are too many to count within the memory budget (or at\n"
    "all: above 62 values the greatest sum less the least must be below 2^32):\n"
    "  subset-sums: the sums of N values need about 3.1 GiB of memory to count, ...\n"
    "  subset-sums: the sums of N values are too many to count: ...\n";

namespace {

// The value of an option's whole number (--threads=N or --threads N): digits only, from 1 to
// `most`; 0 otherwise.
std::uint32_t whole_number(const std::string& text, std::uint32_t most) {
  // Nine digits at most keep the value within 999999999, so std::stoul cannot throw and the cast
  // to 32 bits loses nothing. Leading zeros count towards the length: "0000000007" is refused.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const auto value = static_cast<std::uint32_t>(std::stoul(text));
  return value <= most ? value : 0;
}

// The bytes of --memory's SIZE: digits, then b, K, M, G or T (KiB without one, as GNU sort
// reads its buffer's size) or % of the memory the process may have; 0 where it is not one.
std::uint64_t memory_size(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // At least one digit, and at most one character after the digits: "512M" passes, "512MB" gives
  // 0. Twelve digits at most keep std::stoull from overflowing.
  if (digits == 0 || digits > 12 || text.size() > digits + 1) return 0;
  const std::uint64_t number = std::stoull(text.substr(0, digits));
  const char suffix = digits < text.size() ? text[digits] : 'K';
  // Dividing before multiplying keeps the product from overflowing, at the cost of the remainder:
  // 50% of 1050 bytes is 10 * 50 = 500.
  if (suffix == '%') return number >= 1 && number <= 100 ? memory_for_shares() / 100 * number : 0;
  // A suffix's position is its power of 1024, so the order of the letters matters: "4G" finds unit
  // 3 and becomes 4 << 30 = 4294967296 bytes. The same unit lowers the limit below so that no
  // result exceeds 2^62: 4194304T is taken, 4194305T gives 0.
  const std::string units = "bKMGT";
  // Only K is taken in either case; "512m" and "512B" find no unit and give 0.
  const std::size_t unit = units.find(static_cast<char>(suffix == 'k' ? 'K' : suffix));
  if (unit == std::string::npos) return 0;
  // At most 2^40 T: far beyond any machine, and within 64 bits.
  return number <= (std::uint64_t{1} << 62 >> (10 * unit)) ? number << (10 * unit) : 0;
}

// Starts from a fresh CommandLine, so options read before the one that ended the reading are
// dropped.
CommandLine ended(CommandLine::Action action) {
  CommandLine command;
  command.action = action;
  return command;
}

}  // namespace

// One pass from left to right, in which the first argument that ends the reading decides:
// "--threads=0 --help" is invalid, "--help --threads=0" prints the help. A repeated option with a
// value keeps the last one.
CommandLine parse_command_line(int argc, char** argv, const char* program) {
  CommandLine command;
  RunOptions& options = command.options;
  // Both requests are remembered apart because options.form holds a single form: setting it at
  // once would let the later option hide the earlier, and the conflict could not be seen.
  bool summary = false;
  bool bins = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") return ended(CommandLine::Action::help);
    if (arg == "--version") return ended(CommandLine::Action::version);
    if (arg == "--no-sum-line") {
      options.sum_line = false;
      continue;
    }
    if (arg == "--progress") {
      command.progress = true;
      continue;
    }
    if (arg == "--exact") {
      options.exact = true;
      continue;
    }
    if (arg == "--summary") {
      summary = true;
      continue;
    }
    // --threads=N or --threads N, and --bins and --memory likewise.
    const bool is_threads = arg == "--threads" || arg.rfind("--threads=", 0) == 0;
    // rfind from position 0 can match only at the start, so this is a prefix test. The '=' belongs
    // to it: "--binsize=3" is an unknown option, not a form of --bins.
    const bool is_bins = arg == "--bins" || arg.rfind("--bins=", 0) == 0;
    const bool is_memory = arg == "--memory" || arg.rfind("--memory=", 0) == 0;
    if (!is_threads && !is_bins && !is_memory) {
      // Ignored, as they always were, but not in silence.
      if (arg.size() > 1 && arg[0] == '-')
        std::fprintf(stderr, "%s: warning: unknown option '%s' ignored\n", program,
                     arg.c_str());
      else
        std::fprintf(stderr, "%s: warning: '%s' ignored; the input is read from standard input\n",
                     program, arg.c_str());
      // Only this argument is skipped. In "--foo 5" the 5 is then read as an operand and gets a
      // warning of its own.
      continue;
    }
    const std::string name = is_threads ? "--threads" : is_bins ? "--bins" : "--memory";
    std::string value;
    if (arg == name) {
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again: "--threads --exact" fails with '--exact' as the bad value. With no argument left
      // the value is empty, which both number readers refuse.
      value = i + 1 < argc ? argv[++i] : "";
    } else {
      // The 1 skips the '='. For "--bins=" the start equals the length, which substr allows,
      // giving an empty value.
      value = arg.substr(name.size() + 1);
    }
    if (is_memory) {
      command.memory = memory_size(value);
      // 0 can stand for a bad size because CommandLine already uses it for "not given"; "0M" is
      // therefore refused too.
      if (command.memory == 0) {
        std::fprintf(stderr, "%s: --memory takes a size such as 512M, 4G or 50%%, got '%s'\n",
                     program, value.c_str());
        return ended(CommandLine::Action::invalid);
      }
      continue;
    }
    const std::uint32_t most = is_threads ? static_cast<std::uint32_t>(kMostThreads) : kMostBins;
    const std::uint32_t number = whole_number(value, most);
    if (number == 0) {
      std::fprintf(stderr, "%s: %s takes a whole number from 1 to %u, got '%s'\n", program,
                   name.c_str(), static_cast<unsigned>(most), value.c_str());
      return ended(CommandLine::Action::invalid);
    }
    if (is_threads) {
      // Fits an int, as whole_number has held it to `most`. It is at least 1 here, so main's test
      // for 0 still means that the option was not given.
      command.threads = static_cast<int>(number);
    } else {
      options.bins = number;
      bins = true;
    }
  }
  // Checked after the loop so that the order of the two options makes no difference.
  if (summary && bins) {
    std::fprintf(stderr, "%s: --summary and --bins cannot be used together\n", program);
    return ended(CommandLine::Action::invalid);
  }
  if (summary) options.form = RunOptions::Form::summary;
  if (bins) options.form = RunOptions::Form::bins;
  return command;
}

}  // namespace subset_sums
