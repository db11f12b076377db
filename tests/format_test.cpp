// Number formatting against std::to_string, at every width and both bounds.
#include "format.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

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

}  // namespace
