// The sum line's numbers eight at a time in 256-bit registers. Built for AVX2 (and only on
// x86-64): write_sums calls it only where the CPU has it.
#include "sums_vector.hpp"

namespace subset_sums {

char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  return write_wide<32>(p, head, tail, count);
}

}  // namespace subset_sums
