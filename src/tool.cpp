#include "tool.hpp"

#include <cerrno>
#include <future>
#include <new>

#include "histogram.hpp"
#include "input.hpp"
#include "report.hpp"
#include "sum_line.hpp"

namespace subset_sums {
namespace {

// From here on the histogram takes a millisecond or more to build.
constexpr std::int32_t kBackgroundBuildCount = 16;

}  // namespace

int run(std::istream& in, Sink& out, Flush policy, std::ostream& err, std::int32_t stored_levels) {
  const ReadResult read = read_input(in);
  if (!read.error.empty()) {
    err << kProgramName << ": " << read.error << '\n';
    return 1;
  }
  if (!read.warning.empty()) err << kProgramName << ": warning: " << read.warning << '\n';

  try {
    Histogram M(read.input, stored_levels);
    OutputBuffer buffer(out, policy);
    // The histogram does not depend on the sum line: build it while the line is written, where
    // that saves more than starting a thread costs.
    std::future<void> built;
    if (read.input.n >= kBackgroundBuildCount)
      built = std::async(std::launch::async, [&M] { M.build(); });
    else
      M.build();
    write_sum_line(read.input, buffer);
    if (built.valid()) built.get();
    write_report(M, buffer);
  } catch (const std::bad_alloc&) {
    err << kProgramName << ": out of memory\n";
    return 1;
  } catch (const WriteError& e) {
    // A reader that went away is no news to anyone; the status still says the output is short.
    if (e.error() != EPIPE) err << kProgramName << ": write error: " << e.what() << '\n';
    return 1;
  } catch (const std::exception& e) {
    // Whatever else the system refused, such as a thread to write on.
    err << kProgramName << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace subset_sums
