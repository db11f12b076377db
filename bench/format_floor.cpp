// The formatting floor: formats as many numbers as the tool writes at n values (2^n sums in any
// order with write_int, as the sum line does, and twice 2^n ascending sums with the ascending
// writer, as the histogram and the matching sums do), into a buffer per thread and nothing else.
// Usage: format_floor N THREADS; prints the seconds it took.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ascending.hpp"
#include "format.hpp"

namespace {

constexpr std::size_t kBuffer = std::size_t{1} << 20;

// A fast generator of 32-bit numbers (xorshift): the probe should time the formatting.
struct Numbers {
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
  }
};

// Formats `numbers` of each kind, the ascending ones about `mean_step` apart (a power of two).
std::size_t format_share(std::uint64_t numbers, std::uint32_t mean_step, unsigned seed) {
  std::vector<char> buffer(kBuffer + 64);
  char* const limit = buffer.data() + kBuffer;
  std::size_t bytes = 0;
  Numbers rng{0x9E3779B97F4A7C15ULL * (seed + 1)};
  char* p = buffer.data();
  for (std::uint64_t i = 0; i < numbers; ++i) {  // the sum line
    if (p > limit) bytes += static_cast<std::size_t>(p - buffer.data()), p = buffer.data();
    p = subset_sums::write_int(p, static_cast<std::int32_t>(rng.next()));
    *p++ = ' ';
  }
  for (int pass = 0; pass < 2; ++pass) {  // the histogram's sums, then the matching ones
    subset_sums::ThousandsWriter writer;
    std::uint32_t sum = rng.next();
    for (std::uint64_t i = 0; i < numbers; ++i) {
      if (p > limit) bytes += static_cast<std::size_t>(p - buffer.data()), p = buffer.data();
      sum += 1 + (rng.next() & (2 * mean_step - 1));  // mean_step a power of two: no division
      p = writer.write(p, static_cast<std::int32_t>(sum));
      *p++ = '\n';
    }
  }
  return bytes + static_cast<std::size_t>(p - buffer.data());
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 29;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
  if (n < 1 || n > 31 || threads < 1) {
    std::fprintf(stderr, "usage: format_floor N THREADS\n");
    return 2;
  }
  const std::uint64_t numbers = std::uint64_t{1} << n;
  // 2^n distinct sums among 2^32 values lie 2^(32 - n) apart on average.
  const std::uint32_t mean_step = std::max<std::uint32_t>(1u << (32 - std::min(n, 32)), 1);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::size_t> bytes(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { bytes[t] = format_share(numbers / threads, mean_step, t); });
  for (std::thread& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t total = 0;
  for (std::size_t b : bytes) total += b;
  std::printf("format_floor: %d values, %u threads: %.3f s for %zu bytes\n", n, threads, seconds,
              total);
  return 0;
}
