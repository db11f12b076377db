// Feeds arbitrary bytes to the tool as its input and checks the output against the plain model
// and against the report's own invariants.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ascending.hpp"
#include "input.hpp"
#include "model.hpp"
#include "tool.hpp"

namespace {

// Larger counts are read but not run: 2^n subsets per input would starve the search. Every count
// that is run is also compared with the model byte for byte.
constexpr std::int32_t kLargestRun = 14;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// The values the standard extraction leaves for these bytes, the plain way.
struct Read {
  std::int32_t count = 0;
  std::vector<std::int32_t> values;
  bool failed = false;  // some read failed: the tool must warn
};
Read read_plainly(const std::string& text) {
  std::istringstream in(text);
  Read read;
  in >> read.count;
  if (read.count < 0 || read.count > kLargestRun) return read;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Read read = read_plainly(text);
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
    subset_sums::RunOptions no_sum_line;
    no_sum_line.sum_line = false;
    require(subset_sums::run(again, rest, rest_err, tuning, no_sum_line) == 0 &&
                rest_err.str() == err.str(),
            "without the sum line, the same status and warning");
    require(rest.text == out.text.substr(out.text.find('\n') + 1),
            "without the sum line, the full output's tail");
  }
  return 0;
}
