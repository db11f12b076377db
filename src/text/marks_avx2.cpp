// The places of marks as marks.cpp reads them, built for the count and trailing-zero
// instructions (POPCNT, BMI) of every CPU that has AVX2 (and only on x86-64): mark_places calls
// it only where the CPU has them.
#include "marks_read.hpp"

namespace subset_sums {

std::size_t mark_places_avx2(const std::uint64_t* words, std::size_t count, std::uint8_t* places);

namespace {
int count_marks(std::uint64_t m) { return std::popcount(m); }
}  // namespace

std::size_t mark_places_avx2(const std::uint64_t* words, std::size_t count, std::uint8_t* places) {
  return read_places<count_marks>(words, count, places);
}

}  // namespace subset_sums
