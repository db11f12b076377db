// Counts of any size: their decimal text against long division, the arithmetic of Natural against
// a model in 32-bit halves, and BigMoments against Moments and against histograms whose mean and
// deviation are known exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "big_moments.hpp"
#include "decimal.hpp"
#include "model.hpp"
#include "moments.hpp"

namespace {

using subset_sums::BigMoments;
using subset_sums::Natural;

using Words = std::vector<std::uint64_t>;
constexpr std::uint64_t kOnes = ~std::uint64_t{0};

// The model's numbers: 32-bit halves from the lowest, worked on with 64-bit arithmetic alone.
using Halves = std::vector<std::uint32_t>;

Halves halves_of(const Words& words) {
  Halves out;
  for (const std::uint64_t word : words) {
    out.push_back(static_cast<std::uint32_t>(word));
    out.push_back(static_cast<std::uint32_t>(word >> 32));
  }
  return out;
}

// The words of `halves`, without zero words at the top, as Natural keeps them.
Words words_of(const Halves& halves) {
  Words out((halves.size() + 1) / 2, 0);
  for (std::size_t i = 0; i < halves.size(); ++i)
    out[i / 2] |= std::uint64_t{halves[i]} << (32 * (i % 2));
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

Words trimmed(Words words) {
  while (!words.empty() && words.back() == 0) words.pop_back();
  return words;
}

// value * factor + addend.
Halves times_plus(const Halves& value, std::uint32_t factor, std::uint32_t addend) {
  Halves out;
  std::uint64_t carry = addend;
  for (const std::uint32_t half : value) {
    carry += std::uint64_t{half} * factor;
    out.push_back(static_cast<std::uint32_t>(carry));
    carry >>= 32;
  }
  out.push_back(static_cast<std::uint32_t>(carry));
  return out;
}

Halves plus(const Halves& a, const Halves& b) {
  Halves out(std::max(a.size(), b.size()) + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    carry += std::uint64_t{i < a.size() ? a[i] : 0} + (i < b.size() ? b[i] : 0);
    out[i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
  return out;
}

Halves times(const Halves& a, const Halves& b) {
  Halves out(a.size() + b.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      carry += std::uint64_t{a[i]} * b[j] + out[i + j];
      out[i + j] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    out[i + b.size()] = static_cast<std::uint32_t>(carry);
  }
  return out;
}

// The decimal digits by dividing by ten until nothing is left, one digit at a time.
std::string long_division(const Words& words) {
  Halves value = halves_of(words);
  std::string digits;
  while (std::any_of(value.begin(), value.end(), [](std::uint32_t h) { return h != 0; })) {
    std::uint64_t rest = 0;
    for (std::size_t i = value.size(); i-- > 0;) {
      rest = (rest << 32) | value[i];
      value[i] = static_cast<std::uint32_t>(rest / 10);
      rest %= 10;
    }
    digits += static_cast<char>('0' + rest);
  }
  if (digits.empty()) digits = "0";
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// What write_decimal writes for `words`, each word given, checking that it keeps within the
// room most_decimal_digits() gives and says where it stopped.
std::string written(const Words& words) {
  const std::size_t room = subset_sums::most_decimal_digits(words.size());
  std::string buffer(room + 16, '#');
  char* end = subset_sums::write_decimal(buffer.data(), words.data(), words.size());
  EXPECT_LE(end, buffer.data() + room);
  EXPECT_EQ(buffer.substr(room), std::string(16, '#')) << "written past the room";
  return std::string(buffer.data(), end);
}

TEST(Decimal, KnownNumbers) {
  const std::uint64_t ten19 = 10000000000000000000ULL;
  // 10^38 = 0x4B3B4CA85A86C47A098A224000000000
  const std::uint64_t ten38_high = 0x4B3B4CA85A86C47AULL, ten38_low = 0x098A224000000000ULL;
  const std::pair<Words, std::string> cases[] = {
      {{}, "0"},
      {{0}, "0"},
      {{0, 0, 0}, "0"},
      {{7, 0, 0}, "7"},
      {{kOnes}, "18446744073709551615"},
      {{0, 1}, "18446744073709551616"},
      {{kOnes, kOnes}, "340282366920938463463374607431768211455"},
      {{0, 0, 1}, "340282366920938463463374607431768211456"},
      {{ten19 - 1, 0}, "9999999999999999999"},
      {{ten19, 0}, "10000000000000000000"},
      {{ten38_low - 1, ten38_high}, "99999999999999999999999999999999999999"},
      {{ten38_low, ten38_high, 0}, "100000000000000000000000000000000000000"},
      {{ten38_low + 1, ten38_high}, "100000000000000000000000000000000000001"},
      {{kOnes, kOnes, kOnes, kOnes},
       "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
  };
  for (const auto& [words, text] : cases) EXPECT_EQ(written(words), text);
}

// 10^k and 10^k - 1 for every k to 400: each place where the top part and the 19-digit chunks
// below it change length, and chunks that are all zeros or all nines.
TEST(Decimal, PowersOfTenAndTheNumbersBelowThem) {
  Halves power{1}, nines{0};
  for (std::size_t k = 0; k <= 400; ++k) {
    std::string one_and_zeros(k + 1, '0');
    one_and_zeros[0] = '1';
    ASSERT_EQ(written(words_of(power)), one_and_zeros) << "10^" << k;
    ASSERT_EQ(written(words_of(nines)), k == 0 ? "0" : std::string(k, '9')) << "10^" << k << " - 1";
    power = times_plus(power, 10, 0);
    nines = times_plus(nines, 10, 9);
  }
}

// Random words, zero words, all-ones words and zero words at the top, up to 40 words and past
// what is divided on the stack.
TEST(Decimal, RandomNumbersMatchLongDivision) {
  std::mt19937_64 random(20250112);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = round < 2900 ? 1 + random() % 40 : 60 + random() % 120;
    Words words(size);
    for (std::uint64_t& word : words) {
      switch (random() % 4) {
        case 0:
          word = 0;
          break;
        case 1:
          word = kOnes;
          break;
        case 2:
          word = random() % 1000;
          break;
        default:
          word = random();
      }
    }
    if (random() % 4 == 0) words.resize(size + 1 + random() % 3, 0);
    ASSERT_EQ(written(words), long_division(words)) << "round " << round;
  }
}

TEST(Decimal, MostDecimalDigitsHoldsTheGreatestNumberOfEachSize) {
  EXPECT_GE(subset_sums::most_decimal_digits(0), 1u);
  for (std::size_t size = 1; size <= 200; ++size) {
    const Words ones(size, kOnes);
    EXPECT_GE(subset_sums::most_decimal_digits(size), long_division(ones).size()) << size;
  }
}

Natural natural(const Words& words) { return Natural(words.data(), words.size()); }

// A random number of up to `most` words, with carries and borrows through all-ones and zero
// words.
Words random_words(std::mt19937_64& random, std::size_t most) {
  Words words(random() % (most + 1));
  for (std::uint64_t& word : words) {
    const auto kind = random() % 3;
    word = kind == 0 ? 0 : kind == 1 ? kOnes : random();
  }
  return words;
}

TEST(Natural, ProductsAndSumsMatchTheModel) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 2000; ++round) {
    const Words a = random_words(random, 12), b = random_words(random, 12);
    const std::uint64_t m = random() % 3 == 0 ? kOnes : random();
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ((natural(a) * natural(b)).words(), words_of(times(halves_of(a), halves_of(b))));

    Natural sum = natural(a);
    sum += natural(b);
    EXPECT_EQ(sum.words(), words_of(plus(halves_of(a), halves_of(b))));

    // Into a number longer or shorter than the product, and into zero.
    Natural accumulated = natural(a);
    accumulated.add_product(b.data(), b.size(), m);
    const Halves product = times(halves_of(b), halves_of({m}));
    EXPECT_EQ(accumulated.words(), words_of(plus(halves_of(a), product)));
    Natural fresh;
    fresh.add_product(b.data(), b.size(), m);
    EXPECT_EQ(fresh.words(), words_of(product));
  }
}

TEST(Natural, SubtractionUndoesAddition) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 2000; ++round) {
    const Words a = random_words(random, 8), b = random_words(random, 8);
    Natural sum = natural(a);
    sum += natural(b);
    sum -= natural(b);
    EXPECT_EQ(sum.words(), trimmed(a)) << "round " << round;
  }
  // A borrow through every word, down to zero.
  Natural top = Natural(1).shifted_left(256);
  top -= natural({1});
  EXPECT_EQ(top.words(), Words(4, kOnes));
  top -= natural(Words(4, kOnes));
  EXPECT_TRUE(top.words().empty());
}

// Shifts against products with a power of two, and the bits and order they give.
TEST(Natural, ShiftsBitsAndOrder) {
  std::mt19937_64 random(13);
  for (const std::uint64_t bits : {0u, 1u, 31u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u}) {
    const Natural one_shifted = Natural(1).shifted_left(bits);
    EXPECT_EQ(one_shifted.bit_length(), bits + 1);
    EXPECT_TRUE(one_shifted.bit(bits));
    EXPECT_FALSE(one_shifted.bit(bits + 1));
    if (bits > 0) {
      EXPECT_FALSE(one_shifted.bit(bits - 1));
    }
    for (int round = 0; round < 50; ++round) {
      const Words a = random_words(random, 6);
      const Natural shifted = natural(a).shifted_left(bits);
      EXPECT_EQ(shifted, natural(a) * one_shifted) << bits;
      const std::uint64_t length = shifted.bit_length();
      if (!trimmed(a).empty()) {
        EXPECT_TRUE(shifted.bit(length - 1));
      }
      EXPECT_FALSE(shifted.bit(length));
    }
  }
  // Order by value, whatever the number of words, against that of the decimal text.
  auto decimal_order = [](const Words& a, const Words& b) {
    const std::string x = long_division(a), y = long_division(b);
    return x.size() != y.size() ? x.size() <=> y.size() : x.compare(y) <=> 0;
  };
  for (int round = 0; round < 2000; ++round) {
    const Words a = random_words(random, 3);
    Words b = round % 3 == 2 ? random_words(random, 3) : a;
    if (round % 3 == 1 && !b.empty()) b[0] ^= 1;
    EXPECT_EQ(natural(a) <=> natural(b), decimal_order(a, b)) << "round " << round;
  }
}

// A histogram of 2^n subsets, its counts of any size: sums and counts, the counts in words.
struct Histogram {
  std::int64_t n;
  std::vector<std::pair<std::int64_t, Words>> sums;
};

std::uint64_t key_of(std::int64_t sum) {
  return static_cast<std::uint32_t>(sum) ^ std::uint64_t{0x80000000};
}

BigMoments big_moments_of(const Histogram& h) {
  BigMoments m;
  for (const auto& [sum, count] : h.sums) m.add(key_of(sum), count.data(), count.size());
  return m;
}

std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

// Random histograms of 64-bit counts, as Moments takes them: sums anywhere in 32 bits, bunched at
// a bound or about a point, or those of a list of values; each fed to Moments and, with zero
// words at the top of some counts and split between two that are merged, to BigMoments, which
// must give the same bits.
TEST(BigMoments, MatchMomentsBitForBit) {
  std::mt19937_64 random(20250113);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> sums;
    int n = 0;
    if (round % 3 == 0) {
      // Small values, some of them many times over, or a few that wrap.
      const bool wide = random() % 4 == 0;
      n = static_cast<int>(wide ? random() % 14 : random() % 64);
      std::vector<std::int32_t> values;
      for (int i = 0; i < n; ++i)
        values.push_back(wide ? static_cast<std::int32_t>(random())
                              : static_cast<std::int32_t>(random() % 41) - 20);
      for (const auto& [sum, count] : model::histogram(values)) sums.emplace_back(sum, count);
    } else {
      n = static_cast<int>(random() % 64);
      sums = model::random_histogram(random, n);
    }
    subset_sums::Moments expected;
    BigMoments parts[2];
    for (const auto& [sum, count] : sums) {
      expected.add(key_of(sum), count);
      Words words{count};
      words.resize(1 + random() % 3, 0);
      parts[random() % 2].add(key_of(sum), words.data(), count == 0 ? 0 : words.size());
    }
    parts[0] += parts[1];
    SCOPED_TRACE("round " + std::to_string(round) + ", n = " + std::to_string(n));
    EXPECT_EQ(bits_of(parts[0].mean(n)), bits_of(expected.mean(n)));
    EXPECT_EQ(bits_of(parts[0].deviation(n)), bits_of(expected.deviation(n)));
  }
}

// floor(value / divisor), exactly.
Words divided(const Words& value, std::uint32_t divisor) {
  Halves halves = halves_of(value);
  std::uint64_t rest = 0;
  for (std::size_t i = halves.size(); i-- > 0;) {
    rest = (rest << 32) | halves[i];
    halves[i] = static_cast<std::uint32_t>(rest / divisor);
    rest %= divisor;
  }
  return words_of(halves);
}

// n values all equal to `step` (1 or -1): the sum k * step reached C(n, k) times.
Histogram binomial(std::int64_t n, std::int64_t step, std::int64_t first = 0) {
  Histogram h{n, {}};
  Words count{1};
  for (std::int64_t k = 0; k <= n; ++k) {
    h.sums.emplace_back(first + k * step, count);
    Natural next;
    next.add_product(count.data(), count.size(), static_cast<std::uint64_t>(n - k));
    count = divided(next.words(), static_cast<std::uint32_t>(k + 1));
  }
  return h;
}

Words power_of_two(std::int64_t bits) {
  return Natural(1).shifted_left(static_cast<std::uint64_t>(bits)).words();
}

// 2^n - c.
Words power_less(std::int64_t n, const Words& c) {
  Natural value = Natural(1).shifted_left(static_cast<std::uint64_t>(n));
  value -= Natural(c.data(), c.size());
  return value.words();
}

// Past 64 bits, counts whose mean and deviation are known: n values of 1 give n / 2 and
// sqrt(n) / 2, of -1 the mean's opposite, half of each a mean of 0; with the root of a small
// integer correctly rounded by std::sqrt, and the halving exact.
TEST(BigMoments, BinomialHistogramsPastSixtyFourBits) {
  struct Case {
    const char* name;
    Histogram h;
    double mean, deviation;
  };
  const Case cases[] = {
      {"64 zeros", {64, {{0, power_of_two(64)}}}, 0, 0},
      {"100 of the least sum",
       {100, {{-(std::int64_t{1} << 31), power_of_two(100)}}},
       -2147483648.0,
       0},
      {"64 ones", binomial(64, 1), 32, 4},
      {"65 ones", binomial(65, 1), 32.5, std::sqrt(65.0) / 2},
      {"128 ones", binomial(128, 1), 64, std::sqrt(128.0) / 2},
      {"200 ones", binomial(200, 1), 100, std::sqrt(50.0)},
      {"200 minus ones", binomial(200, -1), -100, std::sqrt(50.0)},
      {"50 ones and 50 minus ones", binomial(100, 1, -50), 0, 5},
      {"1000 ones", binomial(1000, 1), 500, std::sqrt(1000.0) / 2},
      {"3000 ones", binomial(3000, 1), 1500, std::sqrt(3000.0) / 2},
  };
  for (const Case& c : cases) {
    const BigMoments m = big_moments_of(c.h);
    EXPECT_EQ(m.mean(c.h.n), c.mean) << c.name;
    EXPECT_EQ(m.deviation(c.h.n), c.deviation) << c.name;
  }
}

// Results below the least normal double, rounded once at their own last bit: ties to even at
// half the least subnormal, and values a hair under a midpoint that a rounding to 53 bits first
// would put on it and then round the wrong way. Every sum is 0 but those of c subsets.
TEST(BigMoments, TinyResultsRoundOnceAsSubnormals) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double none = std::numeric_limits<double>::quiet_NaN();
  // 1025.5 * 2^51 - 1, 1025.5 * 2^51 and one more: 2^-1125 of them are a hair below 1025.5
  // subnormal steps, exactly on that, and a hair above.
  const std::uint64_t under = (std::uint64_t{1025} << 51) + (std::uint64_t{1} << 50) - 1;
  struct Case {
    std::int64_t n, sum;
    std::uint64_t c;
    double mean, deviation;
  };
  const Case cases[] = {
      // The root of 2^1074 - 1 is a hair under 2^537.
      {1074, 1, 1, tiny, std::ldexp(1.0, -537)},
      {1075, 1, 1, 0, none},
      {1075, 1, 3, 2 * tiny, none},
      {1075, -1, 5, -2 * tiny, none},
      {1125, 1, under, 1025 * tiny, none},
      {1125, 1, under + 1, 1026 * tiny, none},
      {1125, -1, under + 2, -1026 * tiny, none},
      // sqrt(2^2160 - 1) * d / 2^2160 is a hair under d / 64 subnormal steps.
      {2160, 65632, 1, 0, 1025 * tiny},
      {2160, 65631, 1, 0, 1025 * tiny},
      {2160, 65633, 1, 0, 1026 * tiny},
  };
  for (const Case& c : cases) {
    const Histogram h{c.n, {{0, power_less(c.n, {c.c})}, {c.sum, {c.c}}}};
    const BigMoments m = big_moments_of(h);
    const std::string name =
        "n = " + std::to_string(c.n) + ", " + std::to_string(c.c) + " at " + std::to_string(c.sum);
    EXPECT_EQ(m.mean(c.n), c.mean) << name;
    if (!std::isnan(c.deviation)) {
      EXPECT_EQ(m.deviation(c.n), c.deviation) << name;
    }
  }
}

// Deviations on a tie between two doubles, a hair off it, where the hair lies in the bits of the
// difference under the root that are cut off before its root is taken: a counts at each of -1 and
// 1 and the rest at 0 give sqrt(a) * 2^(-65) for n = 131, and a = 4^11 * (2^53 + 1)^2 puts that
// midway between 0.5 and the double above.
TEST(BigMoments, DeviationsNearATieRoundByEveryBitUnderTheRoot) {
  const std::int64_t n = 131;
  const Natural t(std::uint64_t{(std::uint64_t{1} << 53) + 1});
  const Natural tie = (t * t).shifted_left(22);
  const struct {
    const char* name;
    int hair;  // what a is off 4^11 * (2^53 + 1)^2
    double deviation;
  } cases[] = {
      {"a hair under the tie", -1, 0.5},
      {"on the tie, to even", 0, 0.5},
      {"a hair over the tie", 1, 0.5 + std::ldexp(1.0, -53)},
  };
  for (const auto& c : cases) {
    Natural a = tie;
    if (c.hair < 0) a -= Natural(1);
    if (c.hair > 0) a += Natural(1);
    Natural both = a;
    both += a;
    const Histogram h{n, {{-1, a.words()}, {0, power_less(n, both.words())}, {1, a.words()}}};
    const BigMoments m = big_moments_of(h);
    EXPECT_EQ(m.mean(n), 0) << c.name;
    EXPECT_EQ(m.deviation(n), c.deviation) << c.name;
  }
}

}  // namespace
