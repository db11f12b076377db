// The places of marks: a mark or a byte at a time, or a word at a time with AVX-512.
#include "marks.hpp"

#include "marks_read.hpp"
#include "vector_path.hpp"

namespace subset_sums {

#if defined(SUBSET_SUMS_AVX2)
// Built for the instructions of the CPUs that have AVX2 in a file of its own; called only where
// the CPU has them.
std::size_t mark_places_avx2(const std::uint64_t* words, std::size_t count, std::uint8_t* places);
#endif
#if defined(SUBSET_SUMS_AVX512)
// Built for AVX-512 in a file of its own; called only where the CPU has it.
std::size_t mark_places_avx512(const std::uint64_t* words, std::size_t count, std::uint8_t* places);
#endif

namespace {

// The marks of a word counted by halves, in a few operations on any machine: a call to the
// library's count where the CPU has no instruction for it would cost more than the word's
// places.
int count_marks(std::uint64_t m) {
  m = m - ((m >> 1) & 0x5555555555555555u);
  m = (m & 0x3333333333333333u) + ((m >> 2) & 0x3333333333333333u);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((m * detail::kEachByte) >> 56);
}

std::size_t mark_places_portable(const std::uint64_t* words, std::size_t count,
                                 std::uint8_t* places) {
  return read_places<count_marks>(words, count, places);
}

}  // namespace

MarkPlaces mark_places_of_path() {
#if defined(SUBSET_SUMS_AVX512)
  if (vector_path() == VectorPath::kAvx512) return mark_places_avx512;
#endif
#if defined(SUBSET_SUMS_AVX2)
  if (vector_path() == VectorPath::kAvx2) return mark_places_avx2;
#endif
  return mark_places_portable;
}

std::size_t mark_places(const std::uint64_t* words, std::size_t count, std::uint8_t* places) {
  return mark_places_of_path()(words, count, places);
}

}  // namespace subset_sums
