// The command line: what it asks the run to do.
#pragma once

#include <cstdint>

#include "tool.hpp"

namespace subset_sums {

// The usage text that --help prints.
extern const char* const kUsage;

// What the command line asks for.
struct CommandLine {
  enum class Action {
    run,      // read the input and write what `options` say
    help,     // print kUsage
    version,  // print the version
    invalid,  // an option was invalid, and said so: exit 1
  };
  Action action = Action::run;
  int threads = 0;           // --threads=N; 0 when not given
  std::uint64_t memory = 0;  // --memory=SIZE in bytes; 0 when not given
  bool progress = false;
  RunOptions options;  // all but options.progress, which the caller sets
};

// Reads the arguments in order. --help and --version end the reading where they stand; an
// invalid option ends it with its message on stderr; an unknown option or an operand is
// warned about on stderr and ignored. Each message starts with `program`'s name.
CommandLine parse_command_line(int argc, char** argv, const char* program = kProgramName);

}  // namespace subset_sums
