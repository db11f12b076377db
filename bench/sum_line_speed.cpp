// The sum line alone: formats the whole line of N random values, wrapped or true (--exact), on
// THREADS threads that take its jobs in turn, each job into a chunk of its own that is then
// dropped, and nothing else: no histogram, no output. The line's share of a run, on the path
// asked for or the fastest.
// Usage: sum_line_speed N THREADS [exact] [portable|avx2|avx512]; prints the seconds it took.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "chunk.hpp"
#include "input.hpp"
#include "sum_line.hpp"
#include "sums_text.hpp"

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 29;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  const bool exact = argc > 3 && std::strcmp(argv[3], "exact") == 0;
  if (n < 0 || n > 29 || threads < 1) {
    std::fprintf(stderr, "usage: sum_line_speed N THREADS [exact|wrapped] [PATH]\n");
    return 2;
  }
  if (argc > 4) {
    bool known = false;
    for (subset_sums::VectorPath path : subset_sums::vector_paths())
      if (std::strcmp(argv[4], subset_sums::vector_path_name(path)) == 0)
        known = subset_sums::use_vector_path(path);
    if (!known) {
      std::fprintf(stderr, "sum_line_speed: no path '%s' on this machine\n", argv[4]);
      return 2;
    }
  }
  // Random values uniform over the 32-bit range, as bench/make-input random writes them.
  subset_sums::Input input;
  input.n = n;
  input.exact = exact;
  std::mt19937 rng(static_cast<unsigned>(n));
  for (int i = 0; i < n; ++i) input.A.push_back(static_cast<std::int32_t>(rng()));
  // The tool's job size (tuning.cpp's kSumLineJob).
  const subset_sums::SumLine line(input, std::size_t{1} << 16);

  std::atomic<std::size_t> next{0};         // the next job to take: every thread's
  std::vector<std::size_t> bytes(threads);  // each thread's own slot
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      subset_sums::Chunk chunk(line.job_bytes());
      for (std::size_t job; (job = next.fetch_add(1)) < line.jobs();) {
        line.format(job, chunk);
        bytes[t] += chunk.size();
        chunk.clear();
      }
    });
  for (std::thread& thread : pool) thread.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t total = 0;
  for (std::size_t b : bytes) total += b;
  std::printf("sum_line_speed: %d values, %s, %s, %d threads: %.3f s for %zu bytes\n", n,
              exact ? "exact" : "wrapped",
              subset_sums::vector_path_name(subset_sums::vector_path()), threads, seconds, total);
  return 0;
}
