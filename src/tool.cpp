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

void write_sum_line_and_report(const Input& input, Sink& out, const Tuning& tuning) {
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
  pool.format_in_order(
      line.jobs() + report.jobs(),
      [&](std::size_t job, std::size_t slot, Chunk& chunk) {
        if (job < line.jobs()) return line.format(job, chunk);
        pool.wait_task();
        // The slot's walk: one job formats into a slot at a time.
        report.format(job - line.jobs(), static_cast<int>(slot), chunk);
      },
      [&](std::size_t, const Chunk& chunk) {
        if (chunk.size() > 0) out.write(chunk.data(), chunk.size());
      });
}

}  // namespace

int run(std::istream& in, Sink& out, std::ostream& err, const Tuning& tuning) {
  const ReadResult read = read_input(in);
  if (!read.error.empty()) {
    err << kProgramName << ": " << read.error << '\n';
    return 1;
  }
  if (!read.warning.empty()) err << kProgramName << ": warning: " << read.warning << '\n';

  try {
    write_sum_line_and_report(read.input, out, tuning);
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
