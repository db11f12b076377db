#include "tool.hpp"

#include <cerrno>
#include <future>
#include <new>

#include "histogram.hpp"
#include "input.hpp"
#include "report.hpp"
#include "sum_line.hpp"

namespace subset_sums {

int run(std::istream& in, Sink& out, Flush policy, std::ostream& err) {
  const ReadResult read = read_input(in);
  if (!read.error.empty()) {
    err << kProgramName << ": " << read.error << '\n';
    return 1;
  }
  if (!read.warning.empty()) err << kProgramName << ": warning: " << read.warning << '\n';

  try {
    Histogram M(read.input);
    OutputBuffer buffer(out, policy);
    // The histogram does not depend on the sum line: build it while the line is written.
    auto built = std::async(std::launch::async, [&M] { M.build(); });
    write_sum_line(read.input, buffer);
    built.get();
    write_report(M, buffer);
  } catch (const std::bad_alloc&) {
    err << kProgramName << ": out of memory\n";
    return 1;
  } catch (const WriteError& e) {
    // A reader that went away is no news to anyone; the status still says the output is short.
    if (e.error() != EPIPE) err << kProgramName << ": write error: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace subset_sums
