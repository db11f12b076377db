// The sum line's numbers sixteen at a time in 512-bit registers. Built for AVX-512 (F, BW, DQ
// and VL; only on x86-64): write_sums calls it only where the CPU has them.
#include "sums_vector.hpp"

namespace subset_sums {

char* write_sums_avx512(char* p, std::int32_t head, const std::int32_t* tail,
                        std::size_t count) {
  return write_wide<64>(p, head, tail, count);
}

}  // namespace subset_sums
