// The run: read, then the sum line and the report as one list of jobs written in order, or the
// summary or the bins.
#include "tool.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "distribution.hpp"
#include "engine.hpp"
#include "forms.hpp"
#include "input.hpp"
#include "report.hpp"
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
  std::optional<SumLine> line;
  if (options.sum_line) line.emplace(input, sum_line_job(tuning));
  const auto range_bytes = [width = input.exact ? true_sum_width(input) : 0](
                               std::size_t entries, bool wide_counts) {
    return report_job_bytes(entries, wide_counts, width);
  };
  Engine engine(input, tuning, {range_bytes, line ? line->job_bytes() : 0});
  engine.with_source([&](auto& M) {
    const Report report(M, input.exact);
    // Without the sum line its jobs are not in the list: the report's come first.
    const std::size_t line_jobs = line ? line->jobs() : 0;
    if (options.progress) {
      options.progress->start(expected_parts(input, line_jobs, M.count()));
    }
    engine.pool().format_in_order(
        line_jobs + report.jobs(),
        [&](std::size_t job, std::size_t slot, Chunk& chunk) {
          if (job < line_jobs) return line->format(job, chunk);
          engine.wait_built();
          // The walk of the number the job is handed: one job at a time has it.
          report.format(job - line_jobs, static_cast<int>(slot), chunk);
        },
        [&](std::size_t job, const Chunk& chunk) {
          if (options.progress) return write_showing_progress(out, job, chunk, *options.progress);
          if (chunk.size() > 0) out.write(chunk.data(), chunk.size());
        });
  });
}

// What a summary or the bins show of their progress, if it is shown.
Check counting(Progress* progress, const char* part) {
  return progress ? progress->counting(part) : Check();
}

void write_summary(const Input& input, Sink& out, const Tuning& tuning, Progress* progress) {
  const Summary s = summarize(input, tuning, counting(progress, "summary"));
  const std::string text = summary_text(input, s);
  out.write(text.data(), text.size());
}

void write_bins(const Input& input, Sink& out, const Tuning& tuning, std::uint32_t k,
                Progress* progress) {
  write_bins_text(subset_sums::bins(input, k, tuning, counting(progress, "bins")), out);
}

}  // namespace

int run(std::istream& in, Sink& out, std::ostream& err, const Tuning& tuning,
        const RunOptions& options) {
  const bool sum_line = options.form == RunOptions::Form::report && options.sum_line;
  ReadResult read = read_input(in, sum_line);
  if (!read.error.empty()) {
    err << kProgramName << ": " << read.error << '\n';
    return 1;
  }
  read.input.exact = options.exact;
  if (!read.warning.empty()) err << kProgramName << ": warning: " << read.warning << '\n';

  try {
    switch (options.form) {
      case RunOptions::Form::report:
        write_sum_line_and_report(read.input, out, tuning, options);
        break;
      case RunOptions::Form::summary:
        write_summary(read.input, out, tuning, options.progress);
        break;
      case RunOptions::Form::bins:
        write_bins(read.input, out, tuning, options.bins, options.progress);
        break;
    }
  } catch (const TooManySums& e) {
    if (options.progress) options.progress->finish(false);
    err << kProgramName << ": " << e.what() << '\n';
    return 1;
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
