// The straightforward design, kept as the yardstick for the benchmark: recursion that writes every
// sum through the stream, a node map for the histogram, and a flush at every line end the layout
// flushes. Same bytes as the tool for any count from 0 to 29.
#include <cstdint>
#include <iostream>
#include <map>

std::int32_t n;
std::int32_t A[30];
std::map<std::int32_t, std::int32_t> M;

void f(std::int32_t level, std::int32_t sum) {
  if (level == n + 1) {
    ++M[sum];
    std::cout << sum << " ";
    return;
  }
  f(level + 1, static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) +
                                         static_cast<std::uint32_t>(A[level])));
  f(level + 1, sum);
}

int main() {
  std::cin >> n;
  for (std::int64_t i = 1; i <= n; ++i) std::cin >> A[i];
  f(1, 0);
  std::cout << std::endl;
  std::int64_t reference = 0, sum = 0;
  for (const auto& [key, count] : M) {
    reference = count;
    sum = key;
    std::cout << reference << " " << sum << std::endl;
  }
  std::cout << reference << "\n";
  for (const auto& [key, count] : M)
    if (count == reference) std::cout << key << " ";
  return 0;
}
