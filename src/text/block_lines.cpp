// The choice of the block lines' writer by the vector path taken.
#include "block_lines.hpp"

#include "vector_path.hpp"

namespace subset_sums {

// Built for AVX2 and for AVX-512 in files of their own; called only where the CPU has them.
#if defined(SUBSET_SUMS_AVX2)
BlockLinesWriter block_lines_writer_avx2(BlockLines lines);
#endif
#if defined(SUBSET_SUMS_AVX512)
BlockLinesWriter block_lines_writer_avx512(BlockLines lines);
#endif

BlockLinesWriter block_lines_writer([[maybe_unused]] BlockLines lines) {
  switch (vector_path()) {
#if defined(SUBSET_SUMS_AVX512)
    case VectorPath::kAvx512:
      return block_lines_writer_avx512(lines);
#endif
#if defined(SUBSET_SUMS_AVX2)
    case VectorPath::kAvx2:
      return block_lines_writer_avx2(lines);
#endif
    default:
      return nullptr;
  }
}

}  // namespace subset_sums
