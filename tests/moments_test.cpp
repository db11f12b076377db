// The mean and the deviation from Moments against exact integer models: each the nearest double.
#include "moments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model.hpp"

namespace {

using subset_sums::Moments;

// An unsigned integer of any size in 32-bit limbs from the lowest, none of them zero at the top:
// the model's arithmetic, plain and slow, in no wider type than 64 bits.
class Big {
 public:
  Big() = default;
  Big(std::uint64_t value) {  // NOLINT: a widening, as for built-in types
    for (; value != 0; value >>= 32) limbs_.push_back(static_cast<std::uint32_t>(value));
  }

  Big& operator+=(const Big& other) {
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size());
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      carry += std::uint64_t{limbs_[i]} + other.limb(i);
      limbs_[i] = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    return *this;
  }
  // For *this >= other.
  Big& operator-=(const Big& other) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t d = std::uint64_t{limbs_[i]} - other.limb(i) - borrow;
      limbs_[i] = static_cast<std::uint32_t>(d);
      borrow = d >> 32 != 0 ? 1 : 0;
    }
    trim();
    return *this;
  }
  friend Big operator+(Big a, const Big& b) { return a += b; }
  friend Big operator-(Big a, const Big& b) { return a -= b; }
  friend Big operator*(const Big& a, const Big& b) {
    Big out;
    out.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
        carry += std::uint64_t{a.limbs_[i]} * b.limbs_[j] + out.limbs_[i + j];
        out.limbs_[i + j] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
      }
      out.limbs_[i + b.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    out.trim();
    return out;
  }
  // *this * 2^bits.
  Big shifted(int bits) const {
    Big out = *this;
    for (int i = 0; i < bits; ++i) out += out;
    return out;
  }
  bool odd() const { return !limbs_.empty() && (limbs_[0] & 1) != 0; }
  bool zero() const { return limbs_.empty(); }

  friend std::strong_ordering operator<=>(const Big& a, const Big& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() <=> b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
    return std::strong_ordering::equal;
  }

 private:
  std::uint64_t limb(std::size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  std::vector<std::uint32_t> limbs_;
};

// A finite double >= 0 as it is exactly: mantissa * 2^exponent.
struct Dyadic {
  Big mantissa;
  int exponent;
};

Dyadic exactly(double d) {
  int exponent = 0;
  const double fraction = std::frexp(d, &exponent);
  return {Big(static_cast<std::uint64_t>(std::ldexp(fraction, 53))), exponent - 53};
}

// (a + b) / 2, exactly.
Dyadic midpoint(double a, double b) {
  const Dyadic x = exactly(a), y = exactly(b);
  const int low = std::min(x.exponent, y.exponent);
  return {x.mantissa.shifted(x.exponent - low) + y.mantissa.shifted(y.exponent - low), low - 1};
}

// Whether `got` > 0 is the double nearest to a value x > 0, ties to even: x lies between the
// midpoints to got's neighbours, and on one of them only if got's last bit is 0. `compare` gives
// the sign of (midpoint - x) for an exact midpoint.
template <class Compare>
testing::AssertionResult nearest(double got, const Compare& compare) {
  if (!(got > 0) || !std::isfinite(got))
    return testing::AssertionFailure() << got << " is not a positive double";
  const auto below = compare(midpoint(std::nextafter(got, 0.0), got));
  const auto above = compare(midpoint(got, std::nextafter(got, HUGE_VAL)));
  if (below > 0) return testing::AssertionFailure() << got << " is above the nearest double";
  if (above < 0) return testing::AssertionFailure() << got << " is below the nearest double";
  if ((below == 0 || above == 0) && exactly(got).mantissa.odd())
    return testing::AssertionFailure() << got << " is a tie taken to the odd side";
  return testing::AssertionSuccess();
}

// The sums with their counts, 2^n in all: what Moments adds up.
struct Histogram {
  int n;
  std::vector<std::pair<std::int64_t, std::uint64_t>> sums;
};

Histogram of_values(const std::vector<std::int32_t>& values) {
  Histogram h{static_cast<int>(values.size()), {}};
  for (const auto& [sum, count] : model::histogram(values)) h.sums.emplace_back(sum, count);
  return h;
}

Moments moments_of(const Histogram& h) {
  Moments m;
  for (const auto& [sum, count] : h.sums)
    m.add(static_cast<std::uint64_t>(sum + (std::int64_t{1} << 31)), count);
  return m;
}

std::uint64_t distance(std::int64_t a, std::int64_t b) {
  return static_cast<std::uint64_t>(a > b ? a - b : b - a);
}

// Whether `got` is the mean correctly rounded. The mean is (P - Q) / 2^n, P and Q the sums of
// count * sum over the positive and the negative sums, with no offset to take away.
testing::AssertionResult nearest_mean(const Histogram& h, double got) {
  Big positive, negative;
  for (const auto& [sum, count] : h.sums)
    (sum >= 0 ? positive : negative) += Big(count) * Big(distance(sum, 0));
  const bool below_zero = positive < negative;
  const Big scaled = below_zero ? negative - positive : positive - negative;  // mean * 2^n
  if (scaled.zero()) {
    if (got == 0 && !std::signbit(got)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << got << " for a mean of 0";
  }
  // mid * 2^n against the mean * 2^n, both brought to integers.
  return nearest(below_zero ? -got : got, [&](const Dyadic& mid) {
    const int shift = mid.exponent + h.n;
    return shift >= 0 ? mid.mantissa.shifted(shift) <=> scaled
                      : mid.mantissa <=> scaled.shifted(-shift);
  });
}

// Whether `got` is the deviation correctly rounded. 4^n times the variance is
// 2^n * sum of count * sum^2 - (sum of count * sum)^2, which is the sum over pairs of distinct
// entries of count * count' * (sum - sum')^2: no negative terms, no offsets.
testing::AssertionResult nearest_deviation(const Histogram& h, double got) {
  Big radicand;
  for (std::size_t i = 0; i < h.sums.size(); ++i)
    for (std::size_t j = i + 1; j < h.sums.size(); ++j) {
      const Big d = distance(h.sums[i].first, h.sums[j].first);
      radicand += Big(h.sums[i].second) * Big(h.sums[j].second) * d * d;
    }
  if (radicand.zero()) {
    if (got == 0 && !std::signbit(got)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << got << " for a deviation of 0";
  }
  // mid^2 * 4^n against the radicand, both brought to integers.
  return nearest(got, [&](const Dyadic& mid) {
    const Big square = mid.mantissa * mid.mantissa;
    const int shift = 2 * (mid.exponent + h.n);
    return shift >= 0 ? square.shifted(shift) <=> radicand : square <=> radicand.shifted(-shift);
  });
}

// Both correctly rounded, and their neighbours refused by the models.
void expect_nearest(const Histogram& h, const std::string& name) {
  SCOPED_TRACE(name + ", n = " + std::to_string(h.n));
  const Moments m = moments_of(h);
  const double mean = m.mean(h.n), deviation = m.deviation(h.n);
  EXPECT_TRUE(nearest_mean(h, mean));
  EXPECT_TRUE(nearest_deviation(h, deviation));
  for (const double toward : {-HUGE_VAL, HUGE_VAL}) {
    EXPECT_FALSE(nearest_mean(h, std::nextafter(mean, toward)));
    EXPECT_FALSE(nearest_deviation(h, std::nextafter(deviation, toward)));
  }
}

// Inputs where the root of the radicand once rounded to a double came out an ulp off (for values
// the variance is the sum of their squares over 4, past 2^53 for all of these), beside the
// smallest inputs and those with every sum the same.
TEST(Moments, ValueListsGiveTheNearestMeanAndDeviation) {
  struct Case {
    std::vector<std::int32_t> values;
    double deviation;  // the nearest double, where it is not 0
    double before;     // the root of the rounded radicand, an ulp off, or 0 where it was right
  };
  const Case cases[] = {
      {{100000035, 100000000}, 70710690.49302451, 70710690.4930245},
      {{100000057, 100000000}, 70710698.2712009, 70710698.27120088},
      {{862622842, -115123264}, 435135477.0224357, 435135477.02243567},
      {{709581144, 376009695, -484047265}, 468825779.31688064, 468825779.3168807},
      {{-140423566, 202771556, 86509934, -387587772}, 233743091.6066964, 233743091.60669637},
      {{}, 0, 0},
      {{0, 0, 0}, 0, 0},
      {{5}, 2.5, 0},
      {{2147483647}, 1073741823.5, 0},
      {{-2147483647 - 1}, 1073741824, 0},
      {{-2147483647 - 1, 2147483647}, 1518500249.6344714, 0},
  };
  for (const Case& c : cases) {
    const Histogram h = of_values(c.values);
    const std::string name = model::input(c.values);
    expect_nearest(h, name);
    if (c.deviation != 0) {
      EXPECT_EQ(moments_of(h).deviation(h.n), c.deviation) << name;
    }
    if (c.before != 0) {
      EXPECT_FALSE(nearest_deviation(h, c.before)) << name;
    }
  }
}

// Histograms given as sums and counts, the counts up to 2^63: a mean and a deviation that came out
// an ulp off when their exact integers were rounded in steps, one subset, every sum the same, and
// sums at the bounds or far from them with a spread far smaller than they are.
TEST(Moments, CountedSumsGiveTheNearestMeanAndDeviation) {
  constexpr std::int64_t least = -(std::int64_t{1} << 31), greatest = (std::int64_t{1} << 31) - 1;
  constexpr std::uint64_t half = std::uint64_t{1} << 62, all = std::uint64_t{1} << 63;
  struct Case {
    const char* name;
    Histogram h;
    double mean, deviation;  // the nearest doubles, or NaN for the model alone
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"a mean its two words rounded twice took an ulp off",
       {34, {{431007253 + least, 3143750158}, {39271409 + least, 14036119026}}},
       -2036528362.4652355,
       none},
      {"another such mean, of four sums",
       {39,
        {{3412045764 + least, 193543796867},
         {428313131 + least, 37248532930},
         {2678159680 + least, 188402370865},
         {541689692 + least, 130561113226}}},
       129217277.88695754,
       none},
      {"a deviation the rounded radicand took an ulp off",
       {38, {{66041269 + least, 86267939068}, {36992641 + least, 188609967876}}},
       none,
       13480090.930487888},
      {"one subset", {0, {{-5, 1}}}, -5, 0},
      {"every sum the least", {63, {{least, all}}}, -2147483648.0, 0},
      {"every sum the greatest", {63, {{greatest, all}}}, 2147483647.0, 0},
      {"half at each bound", {63, {{least, half}, {greatest, half}}}, -0.5, 2147483647.5},
      {"one sum a step above the least",
       {63, {{least, all - 1}, {least + 1, 1}}},
       -2147483648.0,
       3.2927225399135965e-10},
      {"three sums a step below the greatest",
       {63, {{greatest, all - 3}, {greatest - 1, 3}}},
       2147483647.0,
       5.703162734357589e-10},
      {"a spread of one far from both bounds, just under half each way",
       {63, {{1000000000, half + 1}, {1000000001, half - 1}}},
       1000000000.5,
       0.5},
  };
  for (const Case& c : cases) {
    expect_nearest(c.h, c.name);
    const Moments m = moments_of(c.h);
    if (!std::isnan(c.mean)) {
      EXPECT_EQ(m.mean(c.h.n), c.mean) << c.name;
    }
    if (!std::isnan(c.deviation)) {
      EXPECT_EQ(m.deviation(c.h.n), c.deviation) << c.name;
    }
  }
}

// Random histograms of every size of total: sums anywhere in 32 bits, or bunched at a bound or
// about a point with a small spread, in a handful of entries.
TEST(Moments, RandomHistogramsGiveTheNearestMeanAndDeviation) {
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    Histogram h{static_cast<int>(random() % 64), {}};
    h.sums = model::random_histogram(random, h.n);
    expect_nearest(h, "round " + std::to_string(round));
  }
}

}  // namespace
