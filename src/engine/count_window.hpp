// A walk's window of keys counted one by one: how the wide and the dense table hand their sums to
// a take (take.hpp) as tallied stretches.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace subset_sums {

// Up to kKeys keys from a first, each with its 64-bit count where it is reached, handed to a take
// as one counted stretch. One window is one walk's at a time; its marks are left all zero after
// every hand-out, even when the take throws.
class CountWindow {
 public:
  static constexpr std::size_t kKeys = 4096;

  CountWindow() : marks_(new std::uint64_t[kKeys / 64]()), counts_(new std::uint64_t[kKeys]) {}

  // The key at `place` (below kKeys) from the window's first is reached `count` times; places
  // are put in ascending order.
  void put(std::size_t place, std::uint64_t count) {
    counts_[place] = count;
    marks_[place / 64] |= std::uint64_t{1} << (place % 64);
  }

  // Hands what was put, its first key `lo`, to take.counted(); nothing where nothing was.
  template <class Take>
  void hand(std::uint64_t lo, Take& take) {
    // The words up to the last mark, found here rather than kept at every put(), which is the
    // walks' inner loop.
    std::size_t words = kKeys / 64;
    while (words > 0 && marks_[words - 1] == 0) --words;
    if (words == 0) return;
    const Clear clear{marks_.get(), words};
    take.counted(lo, static_cast<const std::uint64_t*>(marks_.get()),
                 static_cast<const std::uint64_t*>(counts_.get()), words);
  }

 private:
  struct Clear {
    std::uint64_t* marks;
    std::size_t words;
    ~Clear() { std::fill(marks, marks + words, std::uint64_t{0}); }
  };

  std::unique_ptr<std::uint64_t[]> marks_;   // a bit per key, left all zero between hand-outs
  std::unique_ptr<std::uint64_t[]> counts_;  // a count per key, read only where marked
};

}  // namespace subset_sums
