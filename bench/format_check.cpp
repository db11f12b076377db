// Compares the tool's formatters with std::to_chars over the whole 32-bit range: write_int for
// every value, the sum line's writer on each path this machine has (write_sums, forced to it) for
// every value, the block lines' writer of each vector path for every value's line, and the
// ascending writer for every value reached by steps of 1 and of every size up to just over a
// block. Prints what it checked and how long each path of the sum line's
// writer took on one thread; status 1 on the first difference. "format_check sums" checks the sum
// line's writer alone.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ascending.hpp"
#include "block_lines.hpp"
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

// Every value's line through the block lines' writer of the path set now, in each of its kinds,
// keys [from, to) of 1024 at a time all marked, each reached 1 + key % 9 times: the lines a
// block holds through the writer, the one that leaves a block and those of fewer than four
// digits (which have none) one by one, then the whole compared with std::to_chars's lines.
bool check_block_lines(std::uint64_t from, std::uint64_t to) {
  using subset_sums::BlockLines;
  constexpr std::size_t kWords = 16;
  constexpr std::size_t kKeys = 64 * kWords;
  const std::vector<std::uint64_t> marks(kWords, ~std::uint64_t{0});
  std::vector<std::uint8_t> counts8(kKeys);
  std::vector<std::uint32_t> counts32(kKeys);
  for (std::size_t k = 0; k < kKeys; ++k) counts8[k] = counts32[k] = 1 + k % 9;
  std::string text(kKeys * 15 + subset_sums::kBlockLinesRoom, '#');
  std::string expected;
  for (const BlockLines kind : {BlockLines::kCounts8, BlockLines::kCounts32, BlockLines::kOnce}) {
    const subset_sums::BlockLinesWriter write = subset_sums::block_lines_writer(kind);
    if (write == nullptr) return true;
    const void* counts = kind == BlockLines::kCounts8    ? counts8.data()
                         : kind == BlockLines::kCounts32 ? static_cast<const void*>(counts32.data())
                                                         : nullptr;
    // Text for a sum reached `count` times, as the report writes it.
    const auto line = [&](std::string& to_text, std::int32_t sum, unsigned count) {
      char digits[16];
      if (kind != BlockLines::kOnce) {
        to_text += static_cast<char>('0' + count);
        to_text += ' ';
      }
      to_text.append(digits, std::to_chars(digits, digits + sizeof digits, sum).ptr);
      to_text += kind == BlockLines::kOnce ? ' ' : '\n';
    };
    for (std::uint64_t lo = from; lo < to; lo += kKeys) {
      expected.clear();
      for (std::size_t k = 0; k < kKeys; ++k)
        line(expected, static_cast<std::int32_t>(static_cast<std::uint32_t>(lo + k) ^ 0x80000000u),
             kind == BlockLines::kOnce ? 1 : 1 + k % 9);
      subset_sums::MarkedSums marked(marks.data(), kWords, lo);
      ThousandsWriter writer;
      char* p = text.data();
      std::string one;
      while (marked.more()) {
        const std::uint32_t key = marked.key() + marked.places[marked.next];
        const auto sum = static_cast<std::int32_t>(key ^ 0x80000000u);
        if (writer.block().place(sum) >= writer.block().size && writer.move_to(sum)) {
          write(p, text.data() + text.size(), writer, marked, counts);
          continue;
        }
        // In no block, or past the block's end within a stretch: a line by itself.
        one.clear();
        line(one, sum, kind == BlockLines::kOnce ? 1 : 1 + (key - lo) % 9);
        p = std::copy(one.begin(), one.end(), p);
        ++marked.next;
        if (writer.block().place(sum) < writer.block().size)
          write(p, text.data() + text.size(), writer, marked, counts);
      }
      const std::string_view written(text.data(), static_cast<std::size_t>(p - text.data()));
      if (written != expected) {
        std::size_t at = 0;
        while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
        std::fprintf(stderr,
                     "format_check: block lines (%s, kind %d) from key %llu differ at byte %zu\n",
                     subset_sums::vector_path_name(subset_sums::vector_path()),
                     static_cast<int>(kind), static_cast<unsigned long long>(lo), at);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// Usage: format_check [sums | lines]: with "sums", the sum line's paths alone; with "lines",
// the block lines' writer of each vector path alone.
int main(int argc, char** argv) {
  const bool sums_only = argc > 1 && std::strcmp(argv[1], "sums") == 0;
  const bool lines_only = argc > 1 && std::strcmp(argv[1], "lines") == 0;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // The block lines on every thread, a path at a time.
  for (subset_sums::VectorPath path : subset_sums::vector_paths()) {
    if (sums_only || path == subset_sums::VectorPath::kPortable) continue;
    subset_sums::use_vector_path(path);
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> ok(threads, 1);
    std::vector<std::thread> pool;
    const std::uint64_t span = ((std::uint64_t{1} << 32) / threads + 1023) / 1024 * 1024;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        ok[t] = check_block_lines(span * t, std::min(span * (t + 1), std::uint64_t{1} << 32));
      });
    for (std::thread& thread : pool) thread.join();
    for (char good : ok)
      if (!good) return 1;
    std::printf(
        "format_check: the block lines (%s) match std::to_chars on all 2^32 values, as the "
        "histogram's lines of counts of a byte and of 32 bits and as the matching sums; %.1f s "
        "on %u threads\n",
        subset_sums::vector_path_name(path),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), threads);
    std::fflush(stdout);
  }
  if (lines_only) return 0;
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
