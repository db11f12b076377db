// The sum line's numbers, a sum at a time or several at once on the path chosen.
#include "sums_text.hpp"

#include "ascending.hpp"
#include "format.hpp"
#include "wrap.hpp"

namespace subset_sums {

// Built for AVX2 and for AVX-512 in files of their own; called only where the CPU has them, for
// a multiple of 8 and of 16 sums.
#if defined(SUBSET_SUMS_AVX2)
char* write_sums_avx2(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
#endif
#if defined(SUBSET_SUMS_AVX512)
char* write_sums_avx512(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count);
#endif

namespace {

char* write_portable(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    p = write_int(p, wrapping_add(head, tail[i]));
    *p++ = ' ';
  }
  return p;
}

// A path's writer, for a multiple of `group` sums.
struct Writer {
  char* (*write)(char*, std::int32_t, const std::int32_t*, std::size_t);
  std::size_t group;
};

Writer writer_of(VectorPath path) {
  switch (path) {
#if defined(SUBSET_SUMS_AVX2)
    case VectorPath::kAvx2:
      return {write_sums_avx2, 8};
#endif
#if defined(SUBSET_SUMS_AVX512)
    case VectorPath::kAvx512:
      return {write_sums_avx512, 16};
#endif
    default:
      return {write_portable, 1};
  }
}

}  // namespace

char* write_sums(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  const Writer writer = writer_of(vector_path());
  const std::size_t grouped = count / writer.group * writer.group;
  p = writer.write(p, head, tail, grouped);
  return write_portable(p, head, tail + grouped, count - grouped);
}

}  // namespace subset_sums
