// Feeds arbitrary bytes to the tool as its input, in the form they pick (the report, the report
// without the sum line, the summary or the bins), and checks the output against the plain model
// and against the report's own invariants.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ascending.hpp"
#include "distribution.hpp"
#include "engine.hpp"
#include "input.hpp"
#include "model.hpp"
#include "tool.hpp"

namespace {

using subset_sums::RunOptions;
using Histogram = std::map<std::int64_t, std::uint64_t>;

// The engine's input of these values.
subset_sums::Input engine_input(const std::vector<std::int32_t>& values) {
  subset_sums::Input input;
  input.n = static_cast<std::int32_t>(values.size());
  input.A.insert(input.A.end(), values.begin(), values.end());
  return input;
}

// Larger counts with the sum line are read but not run: 2^n numbers per input would starve the
// search. Every count that is run is also compared with the model byte for byte.
constexpr std::int32_t kLargestRun = 14;
// Without the sum line any count is run up to 63 (the model counts in 64 bits), but above
// kLargestRun only where the model's histogram stays this small: the work, the tool's as the model's, goes with the distinct sums.
constexpr std::size_t kMostModelSums = std::size_t{1} << 12;
// At most this many lines of bins: a span of 2^32 in 2^24 bins would be 400 MB.
constexpr std::uint64_t kMostBinLines = std::uint64_t{1} << 14;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// What the bytes ask for: the tool's input, and after the last NUL byte (when there is one) the
// form: 's' the summary, 'b' the bins followed by their number in decimal, 'n' the report
// without the sum line, each in capitals for the true sums (--exact); anything else the report.
struct Asked {
  std::string text;
  RunOptions options;
};
Asked asked_of(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Asked asked;
  const std::size_t nul = bytes.rfind('\0');
  asked.text = std::string(bytes.substr(0, nul));
  if (nul == std::string_view::npos || nul + 1 == bytes.size()) return asked;
  const std::string_view form = bytes.substr(nul + 1);
  asked.options.sum_line = false;
  asked.options.exact = form[0] == 'S' || form[0] == 'B' || form[0] == 'N';
  switch (form[0] | 0x20) {
    case 's':
      asked.options.form = RunOptions::Form::summary;
      break;
    case 'b': {
      asked.options.form = RunOptions::Form::bins;
      std::uint64_t k = 0;
      std::from_chars(form.data() + 1, form.data() + form.size(), k);
      // Any number names one of 1 to kMostBins; those in that range name themselves.
      asked.options.bins = static_cast<std::uint32_t>(
          k >= 1 && k <= subset_sums::kMostBins ? k : 1 + k % subset_sums::kMostBins);
      break;
    }
    case 'n':
      break;
    default:
      asked.options.sum_line = true;
  }
  return asked;
}

// The values the standard extraction leaves for these bytes, the plain way.
struct Read {
  std::int32_t count = 0;
  std::vector<std::int32_t> values;
  bool failed = false;  // some read failed: the tool must warn
};
Read read_plainly(const std::string& text, std::int32_t most) {
  std::istringstream in(text);
  Read read;
  in >> read.count;
  if (read.count < 0 || read.count > most) return read;
  read.values.assign(static_cast<std::size_t>(read.count), 0);
  for (auto& v : read.values) in >> v;
  read.failed = in.fail();
  return read;
}

// Reads a decimal integer at `p`, which must be followed by `terminator`; returns what follows.
const char* parse(const char* p, const char* end, std::int64_t& value, char terminator) {
  auto [next, error] = std::from_chars(p, end, value);
  require(error == std::errc() && next != end && *next == terminator, "a number in its place");
  return next + 1;
}

// The layout and the arithmetic the report promises, whatever the values.
void check_invariants(const std::string& out, std::int32_t n) {
  const char* p = out.data();
  const char* const end = p + out.size();
  const std::uint64_t subsets = std::uint64_t{1} << n;
  std::int64_t value;
  for (std::uint64_t i = 0; i < subsets; ++i) p = parse(p, end, value, ' ');
  require(p != end && *p++ == '\n', "the sum line has one number per subset");

  // Histogram lines until the reference count, the first line with a single number.
  std::uint64_t total = 0;
  std::int64_t greatest = INT64_MIN;
  std::int64_t last_count = 0;
  for (;;) {
    std::int64_t count;
    const char* after = std::from_chars(p, end, count).ptr;
    require(after != end, "the report goes on after the histogram");
    if (*after == '\n') {
      require(count == last_count, "the reference count is the greatest sum's count");
      p = after + 1;
      break;
    }
    std::int64_t sum;
    p = parse(parse(p, end, count, ' '), end, sum, '\n');
    require(count >= 1 && sum > greatest, "counts positive, sums strictly ascending");
    greatest = sum;
    last_count = count;
    total += static_cast<std::uint64_t>(count);
  }
  require(total == subsets, "the counts add up to 2^n");

  std::int64_t last_matching = INT64_MIN;
  while (p != end) p = parse(p, end, last_matching, ' ');
  require(last_matching == greatest, "the greatest sum is the last matching sum");
}

// The ascending writer on the values as read and sorted, each with its neighbours one step
// either side: the sign changes, the digits gained and lost and the wraps the input brings.
void check_ascending_writer(const std::vector<std::int32_t>& read) {
  std::vector<std::int32_t> values;
  for (std::int32_t v : read)
    for (std::uint32_t d : {0u - 1u, 0u, 1u})
      values.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + d));
  std::vector<std::int32_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (const auto* order : {&values, &sorted}) {
    subset_sums::ThousandsWriter writer;
    std::string written(order->size() * 12 + subset_sums::kIntRoom, '#');
    std::string expected;
    char* p = written.data();
    for (std::int32_t v : *order) {
      p = writer.write(p, v);
      *p++ = ' ';
      expected += std::to_string(v) + ' ';
    }
    written.resize(static_cast<std::size_t>(p - written.data()));
    require(written == expected, "the ascending writer writes what std::to_string does");
  }
}

// A mean or deviation as the summary writes it: within 12 significant digits of the model's, 0
// exactly where that is, and the shortest text that reads back as its double.
void check_real(std::string_view written, long double want) {
  double got = 0;
  const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), got);
  require(error == std::errc() && end == written.data() + written.size(), "a real number");
  char shortest[32];
  const char* shortest_end = std::to_chars(shortest, shortest + sizeof shortest, got).ptr;
  require(written == std::string_view(shortest, static_cast<std::size_t>(shortest_end - shortest)),
          "the shortest text of the real number");
  if (want == 0) {
    require(got == 0, "a real number exactly 0 where it is");
  } else {
    require(std::fabs(static_cast<long double>(got) - want) <= std::fabs(want) * 1e-12L,
            "the mean and the deviation to 12 digits");
  }
}

// The summary's lines in order, each against the model's.
void check_summary(const std::string& out, const std::vector<std::int32_t>& values, bool exact) {
  const model::Summary want = model::summary(values, exact);
  const std::uint64_t subsets = std::uint64_t{1} << values.size();
  std::istringstream in(out);
  auto line = [&](const char* name) {
    std::string got_name, value;
    require(static_cast<bool>(std::getline(in, got_name, ' ')) && got_name == name &&
                static_cast<bool>(std::getline(in, value)),
            "the summary's lines in order");
    return value;
  };
  require(line("values") == std::to_string(values.size()), "the summary's values");
  require(line("subsets") == std::to_string(subsets), "the summary's subsets");
  require(line("distinct") == std::to_string(want.distinct), "the summary's distinct sums");
  require(line("least") == std::to_string(want.least), "the summary's least sum");
  require(line("greatest") == std::to_string(want.greatest), "the summary's greatest sum");
  require(line("reference") == model::to_string(want.reference), "the summary's reference");
  require(line("matching") == std::to_string(want.matching), "the summary's matching sums");
  require(line("mode") == std::to_string(want.mode), "the summary's mode");
  require(line("mode-count") == model::to_string(want.mode_count), "the summary's mode count");
  check_real(line("mean"), want.mean);
  check_real(line("deviation"), want.deviation);
  require(in.peek() == EOF, "nothing after the summary");
}

// The bins k asks for over the histogram's span, as many lines as --bins writes.
std::uint64_t bin_lines(const Histogram& sums, std::uint64_t k) {
  const std::uint64_t span =
      static_cast<std::uint64_t>(std::int64_t{sums.rbegin()->first} - sums.begin()->first) + 1;
  const std::uint64_t width = (span + k - 1) / k;
  return (span + width - 1) / width;
}

// The report with the sum line, from one thread and from three with the work cut small, and
// without it: counts up to kLargestRun.
int check_report(const std::string& text, std::size_t size) {
  const Read read = read_plainly(text, kLargestRun);
  const bool bad_count = read.count < 0 || read.count > subset_sums::kMaxCount;
  if (!bad_count && read.count > kLargestRun) return -1;  // not worth adding to the corpus
  check_ascending_writer(read.values);

  // Main's own path on one thread, then the work cut small and spread over three threads, with
  // the histogram streamed from a smaller stored table.
  subset_sums::Tuning cut;
  cut.threads = 3;
  // At most 32 shifted copies: each range seeks in every one, and thousands would starve the
  // search.
  const std::int32_t n = bad_count ? 0 : read.count;
  cut.stored_levels = std::max(static_cast<std::int32_t>(size % 7), n - 5);
  // Jobs of a few numbers each, but not more than about a hundred of them: each is a hand-off
  // between threads.
  const std::size_t subsets = std::size_t{1} << n;
  cut.sum_line_job = std::max(std::size_t{1} << (size % 5), subsets / 64);
  cut.range_entries = std::max(1 + size % 6, subsets / 64);
  cut.piece_entries = 1 + size % 9;
  cut.smallest_cut = 1 + size % 4;
  // Worked out once: both runs must write exactly these bytes, so its invariants hold for both.
  const std::string expected = bad_count ? std::string() : model::output(read.values);
  if (!bad_count) check_invariants(expected, read.count);
  for (const subset_sums::Tuning& tuning : {subset_sums::Tuning{}, cut}) {
    std::istringstream in(text);
    subset_sums::StringSink out;
    std::ostringstream err;
    const int status = subset_sums::run(in, out, err, tuning);
    if (bad_count) {
      require(status == 1 && out.text.empty(), "a bad count writes nothing and fails");
      require(!err.str().empty(), "a bad count says why");
      return 0;
    }
    require(status == 0, "an accepted count succeeds");
    require(err.str().empty() == !read.failed, "a warning exactly when a read failed");
    require(out.text == expected, "stdout equals the model's");

    // Without the sum line: the same warning, and the full output after its first line end.
    std::istringstream again(text);
    subset_sums::StringSink rest;
    std::ostringstream rest_err;
    RunOptions no_sum_line;
    no_sum_line.sum_line = false;
    require(subset_sums::run(again, rest, rest_err, tuning, no_sum_line) == 0 &&
                rest_err.str() == err.str(),
            "without the sum line, the same status and warning");
    require(rest.text == out.text.substr(out.text.find('\n') + 1),
            "without the sum line, the full output's tail");
  }
  return 0;
}

// The forms without the sum line, for counts up to 63 (the model counts in 64 bits): the
// report's histogram block, the summary or the bins, from one thread, and from three with the
// work cut small and the form of the histogram forced by the input's bytes (the dense table, the
// wide table told it holds only a few sums, or the stored table's runs), so that each is often
// taken, or refused.
int check_without_sum_line(const std::string& text, const RunOptions& options, std::size_t size) {
  constexpr std::int32_t kMostCount = 63;
  const Read read = read_plainly(text, kMostCount);
  if (read.count > kMostCount) return -1;  // beyond the model's counts
  const bool bad_count = read.count < 0;
  std::optional<Histogram> sums;
  if (!bad_count) {
    const std::size_t most = read.count <= kLargestRun ? SIZE_MAX : kMostModelSums;
    if (options.exact) {
      sums = model::true_histogram_within(read.values, most);
    } else if (const auto wrapped = model::histogram_within(read.values, most)) {
      sums.emplace(wrapped->begin(), wrapped->end());
    }
    if (!sums) return -1;  // too many sums to be worth the time
  }
  check_ascending_writer(read.values);

  RunOptions form = options;
  if (form.form == RunOptions::Form::bins && !bad_count &&
      bin_lines(*sums, form.bins) > kMostBinLines)
    form.bins = static_cast<std::uint32_t>(1 + form.bins % kMostBinLines);

  const std::int32_t n = bad_count ? 0 : read.count;
  const std::size_t distinct = bad_count ? 1 : sums->size();
  // The stored table takes 2^(its values) entries however few its sums, and the sanitizers
  // write a shadow of all of it at every run: at most 2^20 here. Its ranges are planned over
  // 2^n entries, each of them a seek in every run: 64 of them, or 256 for the report, whose
  // chunks of text are sized for a range. The wide table's are planned over its sums. The dense
  // table is held to 64 MiB.
  const std::int32_t most_stored = 20;
  const std::uint64_t memory = std::uint64_t{64} << 20;
  // The runs' bins search every run at each edge: past a table of most_stored values, fewer bins
  // for more runs (2^14 bins over 2^11 runs took about 10 s under the sanitizers).
  if (form.form == RunOptions::Form::bins && n > most_stored) {
    const auto most = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(kMostBinLines >> std::min(n - most_stored, 14)));
    if (form.bins > most) form.bins = 1 + form.bins % most;
  }
  const std::size_t stored_ranges_entries =
      (std::size_t{1} << n) / (form.form == RunOptions::Form::report ? 256 : 64);
  // Main's own path on one thread, its stored table held to that.
  subset_sums::Tuning plain;
  plain.memory = memory;
  if (n > most_stored && n <= subset_sums::kMaxCount) {
    plain.stored_levels = most_stored;
    plain.range_entries = stored_ranges_entries;
  }
  // The work cut small and spread over three threads, in the form the bytes choose. Walked as
  // runs, every run is a pass over the stored table: at most 32 runs where the table allows, and
  // runs are forced only up to 31 values (2^11 runs at most).
  using Form = subset_sums::Tuning::Form;
  subset_sums::Tuning cut;
  cut.threads = 3;
  cut.memory = memory;
  const Form forms[] = {Form::kAny, Form::kDense, Form::kWide, Form::kRuns};
  cut.form = forms[size % 4];
  if (cut.form == Form::kRuns && n > 31) cut.form = Form::kAny;
  // Beyond 31 values a wide table that holds too few would leave 2^n entries to walk.
  if (n <= 31 || cut.form == Form::kWide) cut.most_wide_sums = std::size_t{1} << (size % 13);
  const bool wide = cut.form == Form::kWide && distinct <= cut.most_wide_sums;
  cut.stored_levels = std::min(std::max(static_cast<std::int32_t>(size % 7), n - 5), most_stored);
  cut.range_entries = std::max(1 + size % 6, wide ? distinct / 64 : stored_ranges_entries);
  cut.piece_entries = 1 + size % 9;
  cut.smallest_cut = 1 + size % 4;

  std::string expected;
  if (!bad_count) {
    switch (form.form) {
      case RunOptions::Form::report:
        expected = model::report(read.values, form.exact);
        break;
      case RunOptions::Form::bins:
        expected = model::buckets(read.values, form.bins, form.exact);
        break;
      case RunOptions::Form::summary:
        break;  // checked line by line
    }
  }
  std::uint64_t most_count = 0;
  if (!bad_count)
    for (const auto& [sum, count] : *sums) most_count = std::max(most_count, count);

  for (const subset_sums::Tuning& tuning : {plain, cut}) {
    std::istringstream in(text);
    subset_sums::StringSink out;
    std::ostringstream err;
    const int status = subset_sums::run(in, out, err, tuning, form);
    if (bad_count) {
      require(status == 1 && out.text.empty(), "a bad count writes nothing and fails");
      require(!err.str().empty(), "a bad count says why");
      return 0;
    }
    // A form that cannot take the input refuses it before writing: the dense table beyond its
    // memory (or a span of 2^32 or more), the wide table beyond its sums, the runs where a sum is
    // reached 2^32 times. The dense table within its memory, and up to 29 values any form the
    // engine chooses, always takes it.
    const subset_sums::DenseSize dense = subset_sums::dense_size(engine_input(read.values));
    const bool dense_takes = dense.fits && dense.bytes <= static_cast<double>(memory);
    const bool must_take =
        (tuning.form == Form::kDense && dense_takes) ||
        (tuning.form == Form::kAny && (n <= subset_sums::kMaxCount || dense_takes));
    const bool must_refuse = (tuning.form == Form::kRuns && most_count > 0xFFFFFFFFu) ||
                             (tuning.form == Form::kDense && !dense_takes);
    if (status == 1) {
      require(out.text.empty(), "a refusal writes nothing");
      require(err.str().find("to count") != std::string::npos, "a refusal says why");
      require(!must_take, "an input the form takes is not refused");
      continue;
    }
    require(!must_refuse, "what the form cannot take is refused");
    require(status == 0, "an accepted count succeeds");
    require(err.str().empty() == !read.failed, "a warning exactly when a read failed");
    if (form.form == RunOptions::Form::summary) {
      check_summary(out.text, read.values, form.exact);
    } else {
      require(out.text == expected, "stdout equals the model's");
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Asked asked = asked_of(data, size);
  if (asked.options.form == RunOptions::Form::report && asked.options.sum_line)
    return check_report(asked.text, size);
  return check_without_sum_line(asked.text, asked.options, size);
}
