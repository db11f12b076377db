// Compares the tool's formatters with std::to_chars over the whole 32-bit range: write_int for
// every value, the sum line's writer on each path this machine has (write_sums, forced to it) for
// every value, and the ascending writer for every value reached by steps of 1 and of every size
// up to just over a block. Prints what it checked and how long each path of the sum line's
// writer took on one thread; status 1 on the first difference. "format_check sums" checks the sum
// line's writer alone.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ascending.hpp"
#include "format.hpp"
#include "sums_text.hpp"

namespace {

using subset_sums::ThousandsWriter;

// Steps up to this one: past a block of a thousand, and the first that skips one.
constexpr std::int64_t kLargestStep = 1001;

bool differs(const char* what, std::int64_t value, const char* begin, const char* end) {
  char plain[16];
  const char* const plain_end = std::to_chars(plain, plain + sizeof plain, value).ptr;
  if (end - begin == plain_end - plain &&
      std::memcmp(begin, plain, static_cast<std::size_t>(end - begin)) == 0)
    return false;
  std::fprintf(stderr, "format_check: %s writes %lld as '%.*s'\n", what,
               static_cast<long long>(value), static_cast<int>(end - begin), begin);
  return true;
}

// Values from `from` to `to` (inclusive) by `step`: each with write_int when `step` is 1, and
// with one ascending writer in turn.
bool check_stretch(std::int64_t from, std::int64_t to, std::int64_t step) {
  char buffer[64];
  ThousandsWriter writer;
  for (std::int64_t v = from; v <= to; v += step) {
    const auto value = static_cast<std::int32_t>(v);
    if (step == 1 && differs("write_int", v, buffer, subset_sums::write_int(buffer, value)))
      return false;
    if (differs("the ascending writer", v, buffer, writer.write(buffer, value))) return false;
  }
  return true;
}

// Every value through write_sums on the path set now: as 2^16 blocks of the heads k * 2^16 plus
// the tail 0 to 2^16 - 1, the values of a block together. Adds the seconds it took to `seconds`.
bool check_sums(double& seconds) {
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  std::vector<std::int32_t> tail(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) tail[i] = static_cast<std::int32_t>(i);
  std::vector<char> text(kBlock * 12 + subset_sums::kSumsRoom);
  const char* const name = subset_sums::vector_path_name(subset_sums::vector_path());
  for (std::uint32_t k = 0; k < kBlock; ++k) {
    const auto head = static_cast<std::int32_t>(k << 16);
    const auto start = std::chrono::steady_clock::now();
    const char* const end = subset_sums::write_sums(text.data(), head, tail.data(), kBlock);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const char* p = text.data();
    for (std::size_t i = 0; i < kBlock; ++i) {
      const char* const space =
          static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
      const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(head) + i);
      if (space == nullptr || differs(name, value, p, space)) return false;
      p = space + 1;
    }
    if (p != end) return false;
  }
  return true;
}

}  // namespace

// Usage: format_check [sums]: with "sums", the sum line's paths alone.
int main(int argc, char** argv) {
  const bool sums_only = argc > 1 && std::strcmp(argv[1], "sums") == 0;
  // The sum line's paths one after another, each on one thread, so that its time is its own.
  for (subset_sums::VectorPath path : subset_sums::vector_paths()) {
    subset_sums::use_vector_path(path);
    double seconds = 0;
    if (!check_sums(seconds)) return 1;
    std::printf(
        "format_check: write_sums (%s) matches std::to_chars on all 2^32 values; "
        "%.2f s for them on one thread\n",
        subset_sums::vector_path_name(path), seconds);
    std::fflush(stdout);
  }
  if (sums_only) return 0;
  const std::int64_t lowest = INT32_MIN;
  const std::int64_t highest = INT32_MAX;
  std::vector<std::int64_t> steps;
  for (std::int64_t s = 1; s <= kLargestStep; ++s) steps.push_back(s);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<char> ok(threads, 1);
  std::vector<std::thread> pool;
  // Step 1 (every value, both writers) is cut into stretches; the other steps are spread whole.
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      const std::int64_t span = (highest - lowest + 1) / threads + 1;
      const std::int64_t from = lowest + span * t;
      ok[t] &= check_stretch(from, std::min(highest, from + span - 1), 1);
      for (std::size_t i = 1 + t; i < steps.size() && ok[t]; i += threads)
        ok[t] &= check_stretch(lowest + static_cast<std::int64_t>(i) % steps[i], highest, steps[i]);
    });
  for (std::thread& thread : pool) thread.join();
  for (char good : ok)
    if (!good) return 1;
  std::printf(
      "format_check: write_int and the ascending writer match std::to_chars on all 2^32 "
      "values, the ascending writer also by every step from 2 to %u\n",
      static_cast<unsigned>(kLargestStep));
  return 0;
}
