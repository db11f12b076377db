// The whole tool on the vector path named first, "portable", "avx2" or "avx512", then the tool's
// own arguments: how a machine with AVX-512 times the paths that others take.
//   path_tool avx2 --no-sum-line < input > /dev/null
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cpus.hpp"
#include "fd_input.hpp"
#include "options.hpp"
#include "output.hpp"
#include "tool.hpp"
#include "vector_path.hpp"

int main(int argc, char** argv) {
  using namespace subset_sums;
  bool taken = false;
  if (argc >= 2)
    for (VectorPath path : {VectorPath::kPortable, VectorPath::kAvx2, VectorPath::kAvx512})
      if (std::strcmp(argv[1], vector_path_name(path)) == 0) taken = use_vector_path(path);
  if (!taken) {
    std::fprintf(stderr, "path_tool: the first argument must be a path this machine takes\n");
    return 2;
  }
  CommandLine command = parse_command_line(argc - 1, argv + 1);
  if (command.action != CommandLine::Action::run) return 2;
  Tuning tuning;
  tuning.threads = command.threads == 0 ? usable_cpus() : command.threads;
  tuning.memory = command.memory;
  // A bench's trial of the table's size: PATH_TOOL_LEVELS=22 stores 22 values.
  if (const char* levels = std::getenv("PATH_TOOL_LEVELS"))
    tuning.stored_levels = std::atoi(levels);
  // And of the report's jobs and the walks' pieces: PATH_TOOL_RANGE=32768, PATH_TOOL_PIECE=8192.
  if (const char* range = std::getenv("PATH_TOOL_RANGE"))
    tuning.range_entries = std::strtoul(range, nullptr, 10);
  if (const char* piece = std::getenv("PATH_TOOL_PIECE"))
    tuning.piece_entries = std::strtoul(piece, nullptr, 10);
  // And of the output in flight, in MiB: PATH_TOOL_CHUNKS=40.
  if (const char* chunks = std::getenv("PATH_TOOL_CHUNKS"))
    tuning.chunk_budget = std::strtoul(chunks, nullptr, 10) << 20;
  FdSink out(1);
  enlarge_pipe(1, kPipeBytes);
  FdStreamBuf input(0);
  std::istream in(&input);
  return run(in, out, std::cerr, tuning, command.options);
}
