// The tool's output computed the plain way, to compare the real code with.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace model {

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

}  // namespace model
