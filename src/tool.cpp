// The run: read, then the sum line and the report as one list of jobs written in order.
#include "tool.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include "input.hpp"
#include "pool.hpp"
#include "ranges.hpp"
#include "report.hpp"
#include "stored_table.hpp"
#include "sum_line.hpp"

namespace subset_sums {
namespace {

// With the progress shown, a chunk goes out in slices of this size, so that the line moves on
// while a slow reader takes a large chunk.
constexpr std::size_t kProgressSlice = std::size_t{256} << 10;

void write_showing_progress(Sink& out, std::size_t job, const Chunk& chunk, Progress& progress) {
  const char* data = chunk.data();
  std::size_t left = chunk.size();
  for (; left > kProgressSlice; data += kProgressSlice, left -= kProgressSlice) {
    out.write(data, kProgressSlice);
    progress.writing(kProgressSlice);
  }
  if (left > 0) out.write(data, left);
  progress.wrote(job, left);
}

void write_sum_line_and_report(const Input& input, Sink& out, const Tuning& tuning,
                               const RunOptions& options) {
  const Plan plan = subset_sums::plan(input.n, tuning);
  // Taken here, before any thread starts or any byte is written: the table's two halves, the
  // chunks at the size of a usual job, and a walk per chunk. After the first byte a run takes
  // only what is small and bounded: the build's cuts (a few words per merge), the samples that
  // cut the ranges (a few words per range), the captures of the work handed to the pool (a
  // std::function may keep them on the heap), and the growth of a chunk whose job outgrows it,
  // within the budget of the chunks in flight. Running out of any of these ends the run with
  // "out of memory" after what was written.
  StoredTable table(input, plan.stored_levels);
  const SumLine line(input, plan.sum_line_job);
  Layout layout;
  layout.chunk_bytes =
      std::max(line.job_bytes(), Report::job_bytes(kUsualRangeWidth * plan.range_entries));
  layout.slots = slots_within(plan, layout.chunk_bytes);
  layout.budget_bytes = plan.chunk_budget;
  Ranges M(input, table, plan.range_entries, plan.piece_entries, layout.slots);
  const Report report(M);
  // The pool is joined before the histogram it builds goes.
  Pool pool(plan.threads, layout, tuning.refuse_threads_from);

  // The histogram is built on the first free thread while the others write the sum line; the
  // report's jobs wait for it, helping with its doublings meanwhile.
  pool.start_task([&] {
    table.build(pool, {plan.build_parts, plan.smallest_cut, plan.ask_for_pages,
                       plan.smallest_merge});
    M.cut(pool);
  });
  // Without the sum line its jobs are not in the list: the report's come first.
  const std::size_t line_jobs = options.sum_line ? line.jobs() : 0;
  if (options.progress) {
    options.progress->start(expected_parts(input, line_jobs, M.count()));
  }
  pool.format_in_order(
      line_jobs + report.jobs(),
      [&](std::size_t job, std::size_t slot, Chunk& chunk) {
        if (job < line_jobs) return line.format(job, chunk);
        pool.wait_task();
        // The slot's walk: one job formats into a slot at a time.
        report.format(job - line_jobs, static_cast<int>(slot), chunk);
      },
      [&](std::size_t job, const Chunk& chunk) {
        if (options.progress) return write_showing_progress(out, job, chunk, *options.progress);
        if (chunk.size() > 0) out.write(chunk.data(), chunk.size());
      });
}

}  // namespace

int run(std::istream& in, Sink& out, std::ostream& err, const Tuning& tuning,
        const RunOptions& options) {
  const ReadResult read = read_input(in);
  if (!read.error.empty()) {
    err << kProgramName << ": " << read.error << '\n';
    return 1;
  }
  if (!read.warning.empty()) err << kProgramName << ": warning: " << read.warning << '\n';

  try {
    write_sum_line_and_report(read.input, out, tuning, options);
  } catch (const std::bad_alloc&) {
    if (options.progress) options.progress->finish(false);
    err << kProgramName << ": out of memory\n";
    return 1;
  } catch (const WriteError& e) {
    if (options.progress) options.progress->finish(false);
    // A reader that went away is no news to anyone; the status still says the output is short.
    if (e.error() != EPIPE) err << kProgramName << ": write error: " << e.what() << '\n';
    return 1;
  }
  if (options.progress) options.progress->finish(true);
  return 0;
}

}  // namespace subset_sums
