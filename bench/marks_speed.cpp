// The marks' read-out alone, on each vector path this machine takes: nanoseconds a word for
// words of random marks at a few densities (the random sums' tallies hold 2 marks a word at
// n = 27, 8 at n = 29; the powers' 64).
//   marks_speed [WORDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "marks.hpp"
#include "vector_path.hpp"

int main(int argc, char** argv) {
  using namespace subset_sums;
  const std::size_t words = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1 << 12;
  std::mt19937_64 rng(1);
  std::printf("| path | marks a word | ns a word |\n| --- | --- | --- |\n");
  for (const int density : {2, 8, 32, 64}) {
    // Each key marked with chance density / 64, as the tallies' keys are.
    std::bernoulli_distribution marked(density / 64.0);
    std::vector<std::uint64_t> marks(words);
    for (std::uint64_t& m : marks)
      for (int bit = 0; bit < 64; ++bit) m |= std::uint64_t{marked(rng)} << bit;
    for (const VectorPath path : vector_paths()) {
      use_vector_path(path);
      std::uint8_t places[kPlacesRoom];
      std::size_t total = 0;
      double best = 1e300;
      for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int repeat = 0; repeat < 50; ++repeat)
          for (std::size_t first = 0; first < words; first += kPlacesWords) {
            total += mark_places(marks.data() + first, kPlacesWords, places);
            total += places[0];
          }
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / (50.0 * static_cast<double>(words)));
      }
      std::printf("| %s | %d | %.2f |\n", vector_path_name(path), density, best);
      if (total == 0) std::printf("(none)\n");
    }
  }
}
