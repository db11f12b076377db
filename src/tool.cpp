// The run: read, then the sum line and the report as one list of jobs written in order.
#include "tool.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <new>

#include "histogram.hpp"
#include "input.hpp"
#include "pipeline.hpp"
#include "report.hpp"
#include "sum_line.hpp"

namespace subset_sums {
namespace {

// How many values the histogram stores. Few threads are best served by storing all it may: a walk
// reads a stored table as it is. With many, the build is what the report waits for, and its last
// doublings are bound by memory (and the first touch of each page): storing two values fewer and
// merging four shifted copies in every range, on all threads at once, ends sooner. Measured with
// n = 24 random values on 15 cores, alternated runs: 0.14 s against 0.155 s; on 2 cores the
// other way round.
std::int32_t stored_levels(std::int32_t n, int threads) {
  constexpr int kManyThreads = 8;
  const std::int32_t most = std::min(n, Histogram::kDefaultStoredLevels);
  return threads < kManyThreads ? most : std::clamp(n - 2, 0, most);
}

void write_report_and_sum_line(const Input& input, Sink& out, Flush policy, const Tuning& tuning) {
  int threads = std::max(tuning.threads, 1);
  // Each thread's chunks reserve up to tens of megabytes at n = 29: a 32-bit address space holds
  // the tables and the chunks of 16 threads, not of a hundred.
  if constexpr (sizeof(void*) < 8) threads = std::min(threads, 16);
  Histogram M(input,
              tuning.stored_levels >= 0 ? tuning.stored_levels : stored_levels(input.n, threads),
              tuning.range_entries > 0 ? tuning.range_entries : Histogram::kDefaultRangeEntries);
  const SumLine line(input,
                     tuning.sum_line_job > 0 ? tuning.sum_line_job : SumLine::kDefaultJobSubsets);
  const Report report(M);
  const std::size_t jobs = line.jobs() + report.jobs();
  // A thread per two jobs at most, so that none starts only to find the list empty: small inputs,
  // a job or three, run on this thread alone.
  threads =
      static_cast<int>(std::clamp<std::size_t>(jobs / 2, 1, static_cast<std::size_t>(threads)));

  PipelineShape shape;
  shape.threads = threads;
  // Two chunks per thread: one being formatted, one formatted and waiting for the writer.
  shape.slots = 2 * static_cast<std::size_t>(threads) + 2;
  shape.chunk_bytes = std::max(line.job_bytes(), report.job_bytes());
  shape.work_words = report.job_work_words();

  // The report's jobs wait for the histogram, and fail as its build did.
  std::promise<void> building;
  const std::shared_future<void> built = building.get_future().share();
  format_in_order(
      jobs, shape,
      [&] {
        // Split between two threads, the doublings cost more than they save: one thread builds
        // while the other writes the sum line (n = 24 random values on 2 cores: 0.47 s against
        // 0.51 s; on 4 cores splitting wins, 0.28 s against 0.41 s). The pages the unsplit build
        // will write are asked for meanwhile, once the sum line is done with the other core
        // (0.43 s against 0.45 s; a split build touches them in parallel itself, and asking for
        // them there only slows it).
        try {
          M.build(threads > 2 ? threads : 1, threads == 2);
        } catch (...) {
          building.set_exception(std::current_exception());
          throw;
        }
        building.set_value();
      },
      [&](std::size_t job, Chunk& chunk) {
        if (job < line.jobs()) return line.format(job, chunk);
        built.get();
        report.format(job - line.jobs(), chunk);
      },
      [&](std::size_t job, const Chunk& chunk) {
        const bool line_by_line = policy == Flush::at_every_line && job >= line.jobs() &&
                                  report.in_histogram_block(job - line.jobs());
        if (!line_by_line) {
          if (chunk.size() > 0) out.write(chunk.data(), chunk.size());
          return;
        }
        const char* p = chunk.data();
        const char* const end = p + chunk.size();
        while (p != end) {
          const char* const line_end = std::find(p, end, '\n') + 1;
          out.write(p, static_cast<std::size_t>(line_end - p));
          p = line_end;
        }
      });
}

}  // namespace

int run(std::istream& in, Sink& out, Flush policy, std::ostream& err, const Tuning& tuning) {
  const ReadResult read = read_input(in);
  if (!read.error.empty()) {
    err << kProgramName << ": " << read.error << '\n';
    return 1;
  }
  if (!read.warning.empty()) err << kProgramName << ": warning: " << read.warning << '\n';

  try {
    write_report_and_sum_line(read.input, out, policy, tuning);
  } catch (const std::bad_alloc&) {
    err << kProgramName << ": out of memory\n";
    return 1;
  } catch (const WriteError& e) {
    // A reader that went away is no news to anyone; the status still says the output is short.
    if (e.error() != EPIPE) err << kProgramName << ": write error: " << e.what() << '\n';
    return 1;
  } catch (const std::exception& e) {
    // Whatever else the system refused, such as a thread to format on.
    err << kProgramName << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace subset_sums
