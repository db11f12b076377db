// The tool's output computed the plain way, to compare the real code with.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace model {

// The tool's input for these values: the count, then the values, a space before each.
inline std::string input(const std::vector<std::int32_t>& values) {
  std::string text = std::to_string(values.size());
  for (std::int32_t v : values) {
    text += ' ';
    text += std::to_string(v);
  }
  return text;
}

// Everything the tool writes to stdout for these values: recursion that takes each value before
// skipping it, a std::map for the histogram, std::to_string for the numbers.
inline std::string output(const std::vector<std::int32_t>& values) {
  std::map<std::int32_t, std::int64_t> histogram;
  std::string text;
  auto visit = [&](auto& self, std::size_t level, std::int32_t sum) -> void {
    if (level == values.size()) {
      ++histogram[sum];
      text += std::to_string(sum) + " ";
      return;
    }
    auto taken = static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(values[level]);
    self(self, level + 1, static_cast<std::int32_t>(taken));
    self(self, level + 1, sum);
  };
  visit(visit, 0, 0);
  text += "\n";
  for (const auto& [sum, count] : histogram)
    text += std::to_string(count) + " " + std::to_string(sum) + "\n";
  const std::int64_t reference = histogram.rbegin()->second;
  text += std::to_string(reference) + "\n";
  for (const auto& [sum, count] : histogram)
    if (count == reference) text += std::to_string(sum) + " ";
  return text;
}

// The sums of the sum line in its order, as the tool writes them: the true sums with `exact`,
// added in 64 bits, else wrapped modulo 2^32. Recursion that takes each value before skipping it.
inline std::vector<std::int64_t> line_sums(const std::vector<std::int32_t>& values,
                                           bool exact = false) {
  std::vector<std::int64_t> sums;
  auto visit = [&](auto& self, std::size_t level, std::int64_t sum) -> void {
    if (level == values.size()) {
      sums.push_back(exact ? sum : static_cast<std::int32_t>(static_cast<std::uint32_t>(sum)));
      return;
    }
    self(self, level + 1, sum + values[level]);
    self(self, level + 1, sum);
  };
  visit(visit, 0, 0);
  return sums;
}

// The sum line alone: line_sums() with std::to_string, each followed by a space, then the line
// end.
inline std::string sum_line(const std::vector<std::int32_t>& values, bool exact = false) {
  std::string text;
  for (const std::int64_t sum : line_sums(values, exact)) text += std::to_string(sum) + " ";
  text += '\n';
  return text;
}

// The histogram of the subset sums of `values` (histogram(), below), or nothing once it would
// hold more than `most` sums: no doubling takes a sum away, so the map only grows, and the work
// stops at the first value that takes it past `most`. For callers that must bound their work
// whatever the values.
inline std::optional<std::map<std::int32_t, std::uint64_t>> histogram_within(
    const std::vector<std::int32_t>& values, std::size_t most) {
  std::map<std::int32_t, std::uint64_t> sums{{0, 1}};
  for (std::int32_t value : values) {
    std::map<std::int32_t, std::uint64_t> doubled = sums;
    for (const auto& [sum, count] : sums)
      doubled[static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) +
                                        static_cast<std::uint32_t>(value))] += count;
    if (doubled.size() > most) return std::nullopt;
    sums = std::move(doubled);
  }
  return sums;
}

// The same of the true sums, added in 64 bits (--exact).
inline std::optional<std::map<std::int64_t, std::uint64_t>> true_histogram_within(
    const std::vector<std::int32_t>& values, std::size_t most) {
  std::map<std::int64_t, std::uint64_t> sums{{0, 1}};
  for (std::int32_t value : values) {
    std::map<std::int64_t, std::uint64_t> doubled = sums;
    for (const auto& [sum, count] : sums) doubled[sum + value] += count;
    if (doubled.size() > most) return std::nullopt;
    sums = std::move(doubled);
  }
  return sums;
}

// The histogram of the subset sums of `values`, any number of them: each value doubles the map,
// every sum it holds also reached with the value added (wrapping at 32 bits), counts in 64 bits.
inline std::map<std::int32_t, std::uint64_t> histogram(const std::vector<std::int32_t>& values) {
  return *histogram_within(values, std::numeric_limits<std::size_t>::max());
}

// A count of any size, as its decimal digits, added the way it is done on paper.
struct Count {
  std::string digits = "0";

  Count() = default;
  Count(std::uint64_t n) : digits(std::to_string(n)) {}  // NOLINT: a count is a number
  Count& operator+=(const Count& other) {
    std::string sum;
    int carry = 0;
    for (std::size_t i = 0; i < std::max(digits.size(), other.digits.size()) || carry; ++i) {
      const auto digit = [i](const std::string& d) {
        return i < d.size() ? d[d.size() - 1 - i] - '0' : 0;
      };
      const int total = digit(digits) + digit(other.digits) + carry;
      sum.insert(sum.begin(), static_cast<char>('0' + total % 10));
      carry = total / 10;
    }
    digits = sum;
    return *this;
  }
  friend bool operator==(const Count& a, const Count& b) { return a.digits == b.digits; }
  friend bool operator<(const Count& a, const Count& b) {
    return a.digits.size() != b.digits.size() ? a.digits.size() < b.digits.size()
                                              : a.digits < b.digits;
  }
  long double value() const { return std::stold(digits); }
};
inline std::string to_string(const Count& count) { return count.digits; }

// The histogram with counts of any size, doubled as histogram() is; with `exact`, of the true
// sums, added in 64 bits without wrapping (--exact).
inline std::map<std::int64_t, Count> counted_histogram(const std::vector<std::int32_t>& values,
                                                       bool exact = false) {
  std::map<std::int64_t, Count> sums{{0, Count(1)}};
  for (std::int32_t value : values) {
    std::map<std::int64_t, Count> doubled = sums;
    for (const auto& [sum, count] : sums) {
      const std::int64_t taken = sum + value;
      doubled[exact ? taken : static_cast<std::int32_t>(static_cast<std::uint32_t>(taken))] += count;
    }
    sums = std::move(doubled);
  }
  return sums;
}

// What --no-sum-line writes: the histogram block, the reference count and the matching sums.
inline std::string report(const std::vector<std::int32_t>& values, bool exact = false) {
  const auto sums = counted_histogram(values, exact);
  std::string text;
  for (const auto& [sum, count] : sums) text += to_string(count) + " " + std::to_string(sum) + "\n";
  const Count reference = sums.rbegin()->second;
  text += to_string(reference) + "\n";
  for (const auto& [sum, count] : sums)
    if (count == reference) text += std::to_string(sum) + " ";
  return text;
}

// The facts --summary writes, the mean and the deviation as long doubles: both taken about the
// least sum, whose distance to every sum is exact, the deviation from the mean in a second pass,
// each sum compensated (Kahan) so that millions of terms lose nothing that shows in 12 digits.
struct Summary {
  std::uint64_t distinct, matching;
  Count reference, mode_count;
  std::int64_t least, greatest, mode;
  long double mean, deviation;
};
inline Summary summary(const std::vector<std::int32_t>& values, bool exact = false) {
  const auto sums = counted_histogram(values, exact);
  Summary s{};
  s.distinct = sums.size();
  s.least = sums.begin()->first;
  s.greatest = sums.rbegin()->first;
  s.reference = sums.rbegin()->second;
  for (const auto& [sum, count] : sums) {
    s.matching += count == s.reference ? 1 : 0;
    if (s.mode_count < count) {
      s.mode_count = count;
      s.mode = sum;
    }
  }
  const long double subsets = std::ldexp(1.0L, static_cast<int>(values.size()));
  auto add_up = [&](auto term) {
    // Terms of counts of any size: a long double holds up to 2^16383.
    long double total = 0, lost = 0;
    for (const auto& [sum, count] : sums) {
      const long double y = term(sum, count) - lost;
      const long double t = total + y;
      lost = (t - total) - y;
      total = t;
    }
    return total;
  };
  auto from_least = [&](std::int64_t sum) { return static_cast<long double>(sum - s.least); };
  const long double offset = add_up([&](std::int64_t sum, const Count& count) {
                               return from_least(sum) * count.value();
                             }) /
                             subsets;
  s.mean = s.least + offset;
  s.deviation = std::sqrt(add_up([&](std::int64_t sum, const Count& count) {
                            const long double d = from_least(sum) - offset;
                            return d * d * count.value();
                          }) /
                          subsets);
  return s;
}

// A histogram of 2^n subsets, drawn from `random`, for the moments' tests: sums anywhere in 32
// bits, or bunched at a bound or about a point with a small spread, in 1 to 6 entries whose
// counts add up to 2^n (n below 64).
inline std::vector<std::pair<std::int64_t, std::uint64_t>> random_histogram(std::mt19937_64& random,
                                                                            int n) {
  const std::int64_t least = -(std::int64_t{1} << 31), greatest = (std::int64_t{1} << 31) - 1;
  const std::uint64_t total = std::uint64_t{1} << n;
  const std::int64_t spread = std::int64_t{1} << (random() % 33);
  std::int64_t low = least, high = greatest;
  switch (random() % 4) {
    case 0:
      break;
    case 1:
      high = least + spread - 1;
      break;
    case 2:
      low = greatest - spread + 1;
      break;
    default:
      low = std::uniform_int_distribution<std::int64_t>(least, greatest - spread + 1)(random);
      high = low + spread - 1;
  }
  std::uniform_int_distribution<std::int64_t> sum(low, high);
  std::uniform_int_distribution<std::uint64_t> cut(0, total);
  const int entries = 1 + static_cast<int>(random() % 6);
  std::vector<std::uint64_t> cuts{0, total};
  for (int i = 1; i < entries; ++i) cuts.push_back(cut(random));
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::pair<std::int64_t, std::uint64_t>> sums;
  for (std::size_t i = 1; i < cuts.size(); ++i)
    sums.emplace_back(sum(random), cuts[i] - cuts[i - 1]);
  return sums;
}

// What --bins=k writes: the width and the lines "count low high", worked out sum by sum.
inline std::string buckets(const std::vector<std::int32_t>& values, std::uint64_t k,
                           bool exact = false) {
  const auto sums = counted_histogram(values, exact);
  const std::int64_t least = sums.begin()->first;
  const std::int64_t greatest = sums.rbegin()->first;
  const std::int64_t span = greatest - least + 1;
  const std::int64_t width =
      (span + static_cast<std::int64_t>(k) - 1) / static_cast<std::int64_t>(k);
  std::vector<Count> counts(static_cast<std::size_t>((span + width - 1) / width));
  for (const auto& [sum, count] : sums)
    counts[static_cast<std::size_t>((sum - least) / width)] += count;
  std::string text;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const std::int64_t low = least + static_cast<std::int64_t>(i) * width;
    const std::int64_t high = std::min(low + width - 1, greatest);
    text += to_string(counts[i]) + " " + std::to_string(low) + " " + std::to_string(high) + "\n";
  }
  return text;
}

}  // namespace model
