// Number formatting against std::to_string, at every width and both bounds, alone and in ascending
// order.
#include "format.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ascending.hpp"
#include "tuning.hpp"

namespace {

std::string formatted(std::int32_t value) {
  char buffer[32];
  std::memset(buffer, '#', sizeof buffer);
  char* end = subset_sums::write_int(buffer, value);
  return std::string(buffer, end);
}

TEST(Format, MatchesToStringAtEveryWidthAndBound) {
  std::vector<std::int64_t> values = {0, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max()};
  // Each power of ten and its neighbours, both signs: where the width changes.
  for (std::int64_t p = 1; p <= 1000000000; p *= 10)
    for (std::int64_t v : {p - 1, p, p + 1, 42 * p / 10}) {
      values.push_back(v);
      values.push_back(-v);
    }
  for (std::int64_t v : values) {
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
      continue;
    const auto value = static_cast<std::int32_t>(v);
    EXPECT_EQ(formatted(value), std::to_string(value));
  }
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

// Writes `values` in turn with one ascending writer, each followed by a space, and the same
// with std::to_string.
void expect_written_in_turn(const std::vector<std::int32_t>& values) {
  std::string written(values.size() * 12 + subset_sums::kIntRoom, '#');
  std::string expected;
  subset_sums::AscendingWriter writer;
  char* p = written.data();
  for (std::int32_t v : values) {
    p = writer.write(p, v);
    *p++ = ' ';
    expected += std::to_string(v) + ' ';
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

TEST(AscendingFormat, MatchesToStringWhereDigitsCarryAndSignsChange) {
  const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  const std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  const std::int64_t largest_step = subset_sums::kAscendingSteps - 1;
  // Through every power of ten on either side of zero (a digit gained, or lost below zero, and
  // carries through every digit), through zero, the eighth digit's carry and both bounds, with
  // steps of one, of a few, of the largest written as a step and of the smallest that is not.
  std::vector<std::int64_t> starts = {-600, lowest, highest - 600};
  for (std::int64_t p = 10; p <= 1000000000; p *= 10) {
    starts.push_back(p - 600);
    starts.push_back(-p - 600);
  }
  for (std::int64_t start : starts)
    for (std::int64_t step : {std::int64_t{1}, std::int64_t{7}, largest_step, largest_step + 1}) {
      SCOPED_TRACE(testing::Message() << "from " << start << " by " << step);
      expect_written_in_turn(stepping(start, step, 1200 / static_cast<int>(step) + 5));
    }
}

// The same, written as the report writes ascending sums: as wide ones near the last where they
// are, each stretch stopped now and then by the caller, and the rest one by one.
void expect_written_wide(const std::vector<std::int32_t>& values) {
  std::string written(values.size() * 12 + subset_sums::kIntRoom, '#');
  std::string expected;
  for (std::int32_t v : values) expected += std::to_string(v) + ' ';
  subset_sums::AscendingWriter writer;
  char* p = written.data();
  for (std::size_t i = 0; i < values.size();) {
    const std::uint32_t head = writer.head();
    const int width = writer.head_size();
    i = writer.write_wide(
        i, values.size(), [&](std::size_t at) { return values[at]; },
        [&](std::size_t at, std::uint64_t text) {
          if (at % 37 == 36) return false;
          subset_sums::detail::store_low_first_4(p, head);
          subset_sums::detail::store_high_first(p + width, text);
          p[width + 8] = ' ';
          p += width + 9;
          return true;
        });
    if (i == values.size()) break;
    p = writer.write(p, values[i++]);
    *p++ = ' ';
  }
  written.resize(static_cast<std::size_t>(p - written.data()));
  ASSERT_EQ(written, expected);
}

TEST(AscendingFormat, WideNumbersNearTheLastMatchToString) {
  const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  const std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  const std::int64_t largest_step = subset_sums::kAscendingSteps - 1;
  // Through the powers of ten from 10^8 up on either side of zero (where the head changes and
  // a number stops being wide), both bounds and zero, with steps of one, of a few, of the
  // largest written as a step and of the smallest that is not.
  std::vector<std::int64_t> starts = {-600, lowest, highest - 3000};
  for (std::int64_t p = 100000000; p <= 2000000000; p += 100000000) {
    starts.push_back(p - 600);
    starts.push_back(-p - 600);
  }
  for (std::int64_t start : starts)
    for (std::int64_t step : {std::int64_t{1}, std::int64_t{7}, largest_step, largest_step + 1}) {
      SCOPED_TRACE(testing::Message() << "from " << start << " by " << step);
      expect_written_wide(stepping(start, step, 3000 / static_cast<int>(step) + 5));
    }
  // Random small steps up, as the sums of a range come.
  std::mt19937 rng(9);
  std::vector<std::int32_t> values;
  for (std::int64_t v = lowest; v <= highest && values.size() < 1000000;
       v += 1 + rng() % (rng() % 64 == 0 ? 4 * largest_step : 16))
    values.push_back(static_cast<std::int32_t>(v));
  expect_written_wide(values);
}

TEST(AscendingFormat, AnyOrderIsWrittenRight) {
  const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  // Down, around the wrap of the 32-bit range, repeated, and jumps of every size.
  expect_written_in_turn({5, 4, 0, -1, -1, 99, 100, 99, -100, -99, -100});
  expect_written_in_turn({highest, lowest, highest, lowest + 1, 0, lowest, -1, highest});
  expect_written_in_turn({-100000001, -100000000, -99999999, 99999999, 100000000, 100000001});
  std::mt19937 rng(5);
  std::vector<std::int32_t> values;
  std::int32_t v = lowest;
  for (int i = 0; i < 1000000; ++i) {
    // Mostly small steps up, as the report's sums come; now and then one from anywhere.
    const auto kind = static_cast<std::uint32_t>(rng() % 64);
    const auto step = static_cast<std::uint32_t>(
        kind == 0 ? rng() : rng() % (kind < 32 ? 16 : subset_sums::kAscendingSteps + 8));
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + step);
    values.push_back(v);
  }
  expect_written_in_turn(values);
}

}  // namespace
