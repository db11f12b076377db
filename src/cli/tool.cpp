// The run: read, then the sum line and the report as one list of jobs written in order, or the
// summary or the bins.
#include "tool.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "decimal.hpp"
#include "distribution.hpp"
#include "engine.hpp"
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
          // The slot's walk: one job formats into a slot at a time.
          report.format(job - line_jobs, static_cast<int>(slot), chunk);
        },
        [&](std::size_t job, const Chunk& chunk) {
          if (options.progress) return write_showing_progress(out, job, chunk, *options.progress);
          if (chunk.size() > 0) out.write(chunk.data(), chunk.size());
        });
  });
}

// Appends "name value\n".
template <class Value>
void put_line(std::string& text, const char* name, Value value) {
  char number[32];
  const auto end = std::to_chars(number, number + sizeof number, value).ptr;
  text.append(name).append(" ").append(number, end).append("\n");
}

// What a summary or the bins show of their progress, if it is shown.
Check counting(Progress* progress, const char* part) {
  return progress ? progress->counting(part) : Check();
}

// Appends "name count\n" for a count of any size: `words` where there are any, else `count`.
void put_count(std::string& text, const char* name, std::uint64_t count, const BigCount& words) {
  if (words.empty()) return put_line(text, name, count);
  std::string number(most_decimal_digits(words.size()), '\0');
  number.resize(static_cast<std::size_t>(write_decimal(number.data(), words.data(), words.size()) -
                                         number.data()));
  text.append(name).append(" ").append(number).append("\n");
}

void write_summary(const Input& input, Sink& out, const Tuning& tuning, Progress* progress) {
  const Summary s = summarize(input, tuning, counting(progress, "summary"));
  std::string text;
  put_line(text, "values", s.values);
  BigCount subsets;
  if (input.n >= 64) {
    subsets.assign(static_cast<std::size_t>(input.n) / 64 + 1, 0);
    subsets.back() = std::uint64_t{1} << (input.n % 64);
  }
  put_count(text, "subsets", s.subsets, subsets);
  put_line(text, "distinct", s.distinct);
  put_line(text, "least", s.least);
  put_line(text, "greatest", s.greatest);
  put_count(text, "reference", s.reference, s.big_reference);
  put_line(text, "matching", s.matching);
  put_line(text, "mode", s.mode);
  put_count(text, "mode-count", s.mode_count, s.big_mode_count);
  // The shortest text that reads back as the same double.
  put_line(text, "mean", s.mean);
  put_line(text, "deviation", s.deviation);
  out.write(text.data(), text.size());
}

void write_bins(const Input& input, Sink& out, const Tuning& tuning, std::uint32_t k,
                Progress* progress) {
  const Bins bins = subset_sums::bins(input, k, tuning, counting(progress, "bins"));
  // "count low high\n", a line at most the count's digits + 1 + 20 + 1 + 20 + 1 characters,
  // written a block of lines at a time.
  const std::size_t words = bins.words;
  const std::size_t line = most_decimal_digits(words) + 43;
  const std::size_t block = std::max<std::size_t>((std::size_t{3} << 20) / line, 1);
  std::vector<char> text(block * line);
  for (std::size_t first = 0; first < bins.low.size(); first += block) {
    char* p = text.data();
    const std::size_t last = std::min(bins.low.size(), first + block);
    for (std::size_t i = first; i < last; ++i) {
      p = write_decimal(p, bins.counts.data() + i * words, words);
      *p++ = ' ';
      p = std::to_chars(p, p + 20, bins.low[i]).ptr;
      *p++ = ' ';
      p = std::to_chars(p, p + 20, bins.high[i]).ptr;
      *p++ = '\n';
    }
    out.write(text.data(), static_cast<std::size_t>(p - text.data()));
  }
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
