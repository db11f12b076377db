// Number formatting against std::to_string, at every width and both bounds, alone, many at once on
// each path of the sum line's writer, and in ascending order, and the report's lines written from
// the blocks of ascending sums.
#include "format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ascending.hpp"
#include "block_lines.hpp"
#include "forced_path.hpp"
#include "marks.hpp"
#include "model.hpp"
#include "output.hpp"
#include "sums_text.hpp"
#include "tool.hpp"
#include "tuning.hpp"

namespace {

std::string formatted(std::int32_t value) {
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  char* end = subset_sums::write_int(buffer, value);
  return std::string(buffer, end);
}

// Zero, both bounds, and each power of ten, its neighbours and a number of its width, both signs:
// where the width changes.
std::vector<std::int32_t> edge_values() {
  std::vector<std::int64_t> values = {0, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()};
  for (std::int64_t p = 1; p <= 1000000000; p *= 10)
    for (std::int64_t v : {p - 1, p, p + 1, 42 * p / 10}) {
      values.push_back(v);
      values.push_back(-v);
    }
  std::vector<std::int32_t> in_range;
  for (std::int64_t v : values)
    if (v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max())
      in_range.push_back(static_cast<std::int32_t>(v));
  return in_range;
}

TEST(Format, MatchesToStringAtEveryWidthAndBound) {
  for (std::int32_t value : edge_values()) EXPECT_EQ(formatted(value), std::to_string(value));
}

TEST(Format, MatchesToStringOnRandomValues) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  for (int i = 0; i < 1000000; ++i) {
    const std::int32_t value = any(rng);
    // Short values are rare among uniform ones: take the value's low digits too.
    const std::int32_t shorter = value % (1 << (i % 31));
    ASSERT_EQ(formatted(value), std::to_string(value));
    ASSERT_EQ(formatted(shorter), std::to_string(shorter));
  }
}

TEST(Format, UnsignedReachesTheTop) {
  char buffer[32];
  char* end = subset_sums::write_uint(buffer, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(std::string(buffer, end), "4294967295");
}

// The sum line's writer on every path this machine has: the edge values and random ones as the
// tail, with heads that carry them across every width and past both bounds (the sums wrap), and
// every count up to a few groups of the widest path, so that whole groups and the sums left over
// after them are both written.
TEST(SumsText, EveryPathMatchesToStringAcrossWidthsBoundsAndWraps) {
  std::vector<std::int32_t> tail = edge_values();
  std::mt19937 rng(7);
  while (tail.size() < 100) tail.push_back(static_cast<std::int32_t>(rng()));
  constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kGreatest = std::numeric_limits<std::int32_t>::max();
  const std::vector<std::int32_t> heads = {0, 1, -1, 999999999, -1000000000, kLeast, kGreatest};
  for (subset_sums::VectorPath path : subset_sums::vector_paths()) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    for (const std::int32_t head : heads)
      for (std::size_t count = 0; count <= tail.size(); count += count < 40 ? 1 : 30) {
        std::string written(12 * count + subset_sums::kSumsRoom, '#');
        char* end = subset_sums::write_sums(written.data(), head, tail.data(), count);
        written.resize(static_cast<std::size_t>(end - written.data()));
        std::string expected;
        for (std::size_t i = 0; i < count; ++i)
          expected += std::to_string(static_cast<std::int32_t>(
                          static_cast<std::uint32_t>(head) + static_cast<std::uint32_t>(tail[i]))) +
                      ' ';
        ASSERT_EQ(written, expected) << "head " << head << ", " << count << " sums";
      }
  }
}

// Zero, both 64-bit bounds, and at every width from one digit to nineteen the power of ten, its
// neighbours and a number of that width, both signs.
std::vector<std::int64_t> edge_values64() {
  std::vector<std::int64_t> values = {0, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t p = 1;; p *= 10) {
    for (std::int64_t v : {p - 1, p, p + 1, p / 10 * 42 + 7}) {
      values.push_back(v);
      values.push_back(-v);
    }
    if (p > std::numeric_limits<std::int64_t>::max() / 10) break;
  }
  return values;
}

// What std::to_chars writes for head + tail[i] (wrapping at 64 bits), each followed by a space.
std::string expected_sums64(std::int64_t head, const std::int64_t* tail, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char number[24];
    const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(head) +
                                               static_cast<std::uint64_t>(tail[i]));
    text.append(number, std::to_chars(number, number + sizeof number, sum).ptr).push_back(' ');
  }
  return text;
}

// The true sums' writer on every path: tails of numbers of up to twelve digits, which the vector
// paths write a group at a time, and of every width with longer ones among them, which a group
// leaves to the portable writer, and heads that take them across widths and to or past 10^12;
// every count up to a few groups of the widest path.
TEST(SumsText, EveryPathWritesTrueSumsAsToCharsAtEveryWidth) {
  std::vector<std::int64_t> any = edge_values64();
  std::vector<std::int64_t> short_ones;
  for (std::int64_t v : any)
    if (v > -1000000000000 && v < 1000000000000) short_ones.push_back(v);
  std::mt19937_64 rng(13);
  while (short_ones.size() < 150) {
    // Every width below 10^12, the sum line's own (under 29 * 2^31) most.
    const std::int64_t width = std::int64_t{1} << (rng() % 41);
    short_ones.push_back(static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(width)) *
                         (rng() % 2 == 0 ? 1 : -1));
  }
  // Long ones now and then among short ones, in groups of every path.
  std::vector<std::int64_t> mixed;
  for (std::size_t i = 0; i < 150; ++i)
    mixed.push_back(i % 11 == 5 ? any[i % any.size()] : short_ones[i]);
  const std::vector<std::int64_t> heads = {
      0, 1, -1, 62277025792, -62277025792, 999999999999, -1000000000000,
      std::numeric_limits<std::int64_t>::min()};
  for (subset_sums::VectorPath path : subset_sums::vector_paths()) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    for (const std::vector<std::int64_t>* tail : {&short_ones, &mixed, &any})
      for (const std::int64_t head : heads)
        for (std::size_t count = 0; count <= tail->size(); count += count < 40 ? 1 : 27) {
          std::string written(21 * count + subset_sums::kSumsRoom, '#');
          char* end = subset_sums::write_sums64(written.data(), head, tail->data(), count);
          written.resize(static_cast<std::size_t>(end - written.data()));
          ASSERT_EQ(written, expected_sums64(head, tail->data(), count))
              << "head " << head << ", " << count << " sums";
        }
  }
}

// The places of the marks on every path, against a bit at a time: words empty, full, sparse and
// dense, one to four of them.
TEST(SumsText, EveryPathFindsEveryMarkInOrder) {
  std::mt19937_64 rng(11);
  std::vector<std::uint64_t> words;
  for (int i = 0; i < 400; ++i) {
    const std::uint64_t a = rng();
    const std::uint64_t b = rng();
    const std::uint64_t sparse = a & b & rng();
    const std::uint64_t one_bit = std::uint64_t{1} << (a % 64);
    // Words of a few marks, from one to eleven about the count where the read-out changes.
    std::uint64_t few = 0;
    for (int bit = 0; bit <= i % 11; ++bit) few |= std::uint64_t{1} << (rng() % 64);
    const std::uint64_t shapes[] = {0, ~std::uint64_t{0}, sparse, a | b, a, one_bit, few};
    words.push_back(shapes[i % 7]);
  }
  for (subset_sums::VectorPath path : subset_sums::vector_paths()) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    for (std::size_t first = 0; first + subset_sums::kPlacesWords <= words.size(); first += 3)
      for (std::size_t count = 1; count <= subset_sums::kPlacesWords; ++count) {
        std::vector<unsigned> expected;
        for (std::size_t w = 0; w < count; ++w)
          for (unsigned bit = 0; bit < 64; ++bit)
            if (words[first + w] >> bit & 1)
              expected.push_back(static_cast<unsigned>(64 * w + bit));
        std::uint8_t places[subset_sums::kPlacesRoom];
        const std::size_t n = subset_sums::mark_places(words.data() + first, count, places);
        ASSERT_EQ(std::vector<unsigned>(places, places + n), expected) << "words from " << first;
      }
  }
}

// The lines of blocks many at a time, on every vector path, against lines written one by one:
// marks of every density from a block's first sum on, counts mostly of one digit (of a byte or
// of 32 bits, or none for sums reached once), in blocks of every head's width, either sign and
// cut short at both ends of the range. The writer writes every line up to the first with a count
// past nine or a sum in no block or in a block of lines of another width, moving its block on,
// or with room for one block, up to the first past it; it leaves the cursor at that line and
// the block where the lines one by one would; the portable path has none.
TEST(BlockLines, EveryPathWritesBlocksOfLinesAndStopsWhereTheyLeaveThem) {
  using subset_sums::BlockLines;
  std::mt19937_64 rng(19);
  std::vector<std::int64_t> starts = {std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max() - 647};
  for (std::int64_t p = 1000; p <= 1000000000; p *= 10)
    for (const std::int64_t v : {p, 7 * p + 2000, 3 * p / 2 + 1000}) {
      starts.push_back(v);
      starts.push_back(-v - 999);
    }
  for (const subset_sums::VectorPath path : subset_sums::vector_paths()) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    for (const BlockLines kind : {BlockLines::kCounts8, BlockLines::kCounts32, BlockLines::kOnce}) {
      const subset_sums::BlockLinesWriter writer = subset_sums::block_lines_writer(kind);
      ASSERT_EQ(writer == nullptr, path == subset_sums::VectorPath::kPortable);
      if (writer == nullptr) continue;
      for (const std::int64_t start : starts)
        for (const unsigned sparse : {0u, 1u, 3u, 6u}) {
          SCOPED_TRACE(testing::Message() << "from " << start << ", kind " << static_cast<int>(kind)
                                          << ", 1 in " << (1u << sparse));
          subset_sums::ThousandsWriter block;
          ASSERT_TRUE(block.move_to(static_cast<std::int32_t>(start)));
          // Keys from the start's, a word's worth before it unmarked.
          const std::uint32_t first_key = static_cast<std::uint32_t>(start) ^ 0x80000000u;
          const std::uint64_t lo = first_key & ~std::uint64_t{63};
          constexpr std::size_t kWords = 40;  // past two blocks
          std::vector<std::uint64_t> marks(kWords);
          std::vector<std::uint8_t> counts8(64 * kWords);
          std::vector<std::uint32_t> counts32(64 * kWords);
          for (std::size_t k = first_key - lo; k < 64 * kWords && lo + k <= 0xFFFFFFFFu; ++k) {
            if (rng() % (1u << sparse) != 0) continue;
            marks[k / 64] |= std::uint64_t{1} << (k % 64);
            // Mostly one, some of one digit, now and then ten (the first of two digits) or more.
            const auto r = static_cast<unsigned>(rng() % 400);
            const unsigned n = r < 340 ? 1 : r < 396 ? 2 + r % 8 : r < 398 ? 10 : 11 + r % 250;
            counts8[k] = static_cast<std::uint8_t>(n);
            counts32[k] = kind == BlockLines::kCounts32 && r == 399 ? 100000 + r : n;
          }
          const void* counts = kind == BlockLines::kCounts8 ? counts8.data()
                               : kind == BlockLines::kCounts32
                                   ? static_cast<const void*>(counts32.data())
                                   : nullptr;
          for (const bool one_block : {false, true}) {
            SCOPED_TRACE(one_block ? "room for one block" : "room for all");
            // What lines one by one write, up to the first the writer leaves to them.
            subset_sums::ThousandsWriter moved = block;
            std::vector<std::string> expected;
            for (std::size_t k = 0; k < 64 * kWords; ++k) {
              if (!(marks[k / 64] >> (k % 64) & 1)) continue;
              const auto sum =
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(lo + k) ^ 0x80000000u);
              const std::uint32_t n = kind == BlockLines::kOnce      ? 1
                                      : kind == BlockLines::kCounts8 ? counts8[k]
                                                                     : counts32[k];
              if (moved.block().place(sum) >= moved.block().size) {
                const int head_size = moved.head_size();
                // With room for one block, the writer goes on only where it has written none.
                if ((one_block && !expected.empty()) || !moved.move_to(sum) ||
                    moved.head_size() != head_size)
                  break;
              }
              if (n >= 10) break;
              std::string line = kind == BlockLines::kOnce ? "" : std::to_string(n) + ' ';
              line += std::to_string(sum);
              line += kind == BlockLines::kOnce ? ' ' : '\n';
              expected.push_back(line);
            }
            subset_sums::MarkedSums marked(marks.data(), kWords, lo);
            std::string text(15 * expected.size() + subset_sums::kBlockLinesRoom, '#');
            subset_sums::ThousandsWriter written_by = block;
            char* p = text.data();
            writer(p, one_block ? p + subset_sums::kBlockLinesRoom : text.data() + text.size(),
                   written_by, marked, counts);
            text.resize(static_cast<std::size_t>(p - text.data()));
            // The cursor is at the line after the last one written.
            std::size_t written = marked.next;
            for (std::size_t w = 0; w < marked.first; ++w)
              written += static_cast<std::size_t>(std::popcount(marks[w]));
            ASSERT_EQ(written, expected.size());
            std::string lines;
            for (std::size_t i = 0; i < written; ++i) lines += expected[i];
            ASSERT_EQ(text, lines);
            if (!one_block) {
              EXPECT_EQ(written_by.block().first, moved.block().first);
              EXPECT_EQ(written_by.head(), moved.head());
            }
          }
        }
    }
  }
}

// The paths this build has (the build says which) whose instructions this machine's CPU reports,
// in the order vector_paths() lists them.
std::vector<subset_sums::VectorPath> paths_the_cpu_has() {
  std::vector<subset_sums::VectorPath> paths = {subset_sums::VectorPath::kPortable};
#if defined(SUBSET_SUMS_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("bmi"))
    paths.push_back(subset_sums::VectorPath::kAvx2);
#endif
#if defined(SUBSET_SUMS_AVX512)
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2"))
    paths.push_back(subset_sums::VectorPath::kAvx512);
#endif
  return paths;
}

// What a path writes for the edge values after a head that carries them past both bounds, the
// same for 64-bit ones as true sums, and the places of marks of every shape: the bytes every path
// must write alike.
std::string written_on_the_path() {
  const std::vector<std::int32_t> tail = edge_values();
  std::string text;
  for (const std::int32_t head : {0, std::numeric_limits<std::int32_t>::max()}) {
    std::string sums(12 * tail.size() + subset_sums::kSumsRoom, '#');
    char* end = subset_sums::write_sums(sums.data(), head, tail.data(), tail.size());
    text.append(sums.data(), static_cast<std::size_t>(end - sums.data()));
  }
  const std::vector<std::int64_t> tail64 = edge_values64();
  for (const std::int64_t head : {std::int64_t{0}, std::int64_t{62277025792}}) {
    std::string sums(21 * tail64.size() + subset_sums::kSumsRoom, '#');
    char* end = subset_sums::write_sums64(sums.data(), head, tail64.data(), tail64.size());
    text.append(sums.data(), static_cast<std::size_t>(end - sums.data()));
  }
  const std::uint64_t words[] = {0, ~std::uint64_t{0}, 0x8000000000000001u, 0x0123456789abcdefu};
  std::uint8_t places[subset_sums::kPlacesRoom];
  const std::size_t n = subset_sums::mark_places(words, subset_sums::kPlacesWords, places);
  text.append(reinterpret_cast<const char*>(places), n);
  return text;
}

// The paths listed are those the CPU has; each can be taken and writes what the portable one
// does; any other, a value outside the enum among them, is refused and the path taken stays.
TEST(SumsText, PathsAreTheMachinesAndAnyOtherIsRefused) {
  using subset_sums::VectorPath;
  const std::vector<VectorPath> paths = subset_sums::vector_paths();
  ASSERT_EQ(paths, paths_the_cpu_has());
  EXPECT_EQ(subset_sums::vector_path(), paths.back());  // the fastest unless told otherwise

  std::string portable;
  {
    const VectorPathForcedTo forced(VectorPath::kPortable);
    portable = written_on_the_path();
  }
  std::vector<VectorPath> others = {static_cast<VectorPath>(99), static_cast<VectorPath>(-1)};
  for (VectorPath path : {VectorPath::kAvx2, VectorPath::kAvx512})
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) others.push_back(path);
  for (VectorPath path : paths) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    ASSERT_EQ(subset_sums::vector_path(), path);
    EXPECT_TRUE(written_on_the_path() == portable);
    for (VectorPath other : others) {
      EXPECT_FALSE(subset_sums::use_vector_path(other)) << static_cast<int>(other);
      EXPECT_EQ(subset_sums::vector_path(), path);
    }
  }
  EXPECT_EQ(subset_sums::vector_path(), paths.back());
}

// Writes `values` in turn with one writer, each followed by a space, and the same with
// std::to_string. After each, the writer's block holds the number: its head and the last three
// digits of its place there are the number, what the report's lines are written from.
void expect_written_in_turn(const std::vector<std::int32_t>& values) {
  std::string written(values.size() * 12 + subset_sums::kIntRoom, '#');
  std::string expected;
  subset_sums::ThousandsWriter writer;
  char* p = written.data();
  for (const std::int32_t v : values) {
    p = writer.write(p, v);
    *p++ = ' ';
    expected += std::to_string(v) + ' ';
    const std::uint32_t place = writer.block().place(v);
    if (place >= writer.block().size) continue;  // fewer than four digits: no block
    char parts[16];
    subset_sums::detail::store_low_first(parts, writer.head());
    subset_sums::detail::store_low_first_4(parts + writer.head_size(),
                                           subset_sums::detail::kThreeDigits.text[place]);
    ASSERT_EQ(std::string(parts, static_cast<std::size_t>(writer.head_size()) + 3),
              std::to_string(v));
  }
  written.resize(static_cast<std::size_t>(p - written.data()));
  ASSERT_EQ(written, expected);
}

// Values from `from` on by `step` while they stay in the 32-bit range, at most `count` of them.
std::vector<std::int32_t> stepping(std::int64_t from, std::int64_t step, int count) {
  std::vector<std::int32_t> values;
  for (std::int64_t v = from; values.size() < static_cast<std::size_t>(count) &&
                              v <= std::numeric_limits<std::int32_t>::max();
       v += step)
    if (v >= std::numeric_limits<std::int32_t>::min())
      values.push_back(static_cast<std::int32_t>(v));
  return values;
}

TEST(AscendingFormat, MatchesToStringThroughBlocksAndSigns) {
  const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  const std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  // Through every power of ten on either side of zero (a digit gained, or lost below zero: the
  // head grows or shrinks), through zero and the numbers of fewer than four digits, which have
  // no block, and through both bounds, whose blocks are cut short, with steps of one, of a few,
  // and of about a block.
  std::vector<std::int64_t> starts = {-2500, lowest, highest - 2500};
  for (std::int64_t p = 10; p <= 1000000000; p *= 10) {
    starts.push_back(p - 2500);
    starts.push_back(-p - 2500);
  }
  for (std::int64_t start : starts)
    for (std::int64_t step : {1, 7, 999, 1000, 1001}) {
      SCOPED_TRACE(testing::Message() << "from " << start << " by " << step);
      expect_written_in_turn(stepping(start, step, 5000 / static_cast<int>(step) + 5));
    }
}

TEST(AscendingFormat, AnyOrderIsWrittenRight) {
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  // Down, around the wrap of the 32-bit range, repeated, and jumps of every size: the top
  // blocks' places, taken past their end, would be those of numbers of the other sign.
  expect_written_in_turn({5, 4, 0, -1, -1, 99, 100, 99, -100, -99, -100, 1000, 999, -999, -1000});
  expect_written_in_turn({highest, lowest, highest, lowest + 1, 0, lowest, -1, highest});
  expect_written_in_turn({2147483000, lowest, 2147483647, -2147483000, lowest, highest - 1,
                          -2147482999, lowest + 1, 2147482999});
  expect_written_in_turn({-100000001, -100000000, -99999999, 99999999, 100000000, 100000001});
  std::mt19937 rng(5);
  std::vector<std::int32_t> values;
  std::int32_t v = lowest;
  for (int i = 0; i < 1000000; ++i) {
    // Mostly small steps up, as the report's sums come; now and then one from anywhere.
    const auto kind = static_cast<std::uint32_t>(rng() % 64);
    const auto step =
        static_cast<std::uint32_t>(kind == 0 ? rng() : rng() % (kind < 32 ? 16 : 2100));
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + step);
    values.push_back(v);
  }
  expect_written_in_turn(values);
}

TEST(AscendingFormat, TheReportsLinesAcrossBlocksSignsAndBounds) {
  // The report writes a line in its block's words where it can and from scratch where it cannot
  // (a count of two digits, a sum in another block). Twelve powers of two and one more value
  // put 4096 sums in a row from that value on, across a power of ten on either side of zero, or
  // across both ends of the 32-bit range; zeros make every count 16, a repeated 1 mixes counts
  // of 1 and 2, and nine of them (after fewer powers) counts of one digit with counts of up to
  // three, which take counters of 32 bits; every count 1 makes every sum a matching one. Powers of
  // two times 32 put the sums 32 apart instead, two marks to a word of the tally, a block crossed
  // every 31 sums. On every path, whose marks are read out each in its own way.
  std::vector<std::int32_t> starts = {std::numeric_limits<std::int32_t>::max() - 2000,
                                      std::numeric_limits<std::int32_t>::min()};
  for (std::int64_t p = 10000; p <= 1000000000; p *= 100) {
    starts.push_back(static_cast<std::int32_t>(p - 2000));
    starts.push_back(static_cast<std::int32_t>(-p - 2000));
  }
  for (const subset_sums::VectorPath path : subset_sums::vector_paths()) {
    SCOPED_TRACE(subset_sums::vector_path_name(path));
    const VectorPathForcedTo forced(path);
    for (const std::int32_t apart : {1, 32})
      for (const std::int32_t start : starts)
        for (const std::vector<std::int32_t>& more : std::vector<std::vector<std::int32_t>>{
                 {}, {0, 0, 0, 0}, {1}, std::vector<std::int32_t>(9, 1)}) {
          std::vector<std::int32_t> values = {start};
          const std::int32_t bits = more.size() > 4 ? 128 : 4096;  // 18 values at most
          for (std::int32_t bit = 1; bit < bits; bit *= 2) values.push_back(apart * bit);
          values.insert(values.end(), more.begin(), more.end());
          std::string text = std::to_string(values.size());
          for (const std::int32_t v : values) text += ' ' + std::to_string(v);
          // Small ranges and pieces, several runs: tallied pieces and sorted ones alike.
          subset_sums::Tuning tuning;
          tuning.threads = 3;
          tuning.stored_levels = 6;
          tuning.range_entries = 700;
          tuning.piece_entries = 300;
          std::istringstream in(text);
          subset_sums::StringSink out;
          std::ostringstream err;
          ASSERT_EQ(subset_sums::run(in, out, err, tuning), 0);
          ASSERT_TRUE(out.text == model::output(values)) << text;
        }
  }
}

}  // namespace
