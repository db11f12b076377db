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
// The true sums likewise, for a multiple of 4 and of 16 sums, as far as each group's are below
// 10^12 in magnitude: `written` says how many were written.
#if defined(SUBSET_SUMS_AVX2)
char* write_sums64_avx2(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count,
                        std::size_t& written);
#endif
#if defined(SUBSET_SUMS_AVX512)
char* write_sums64_avx512(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count,
                          std::size_t& written);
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

// Writes `value` in decimal, with a leading '-' when negative, and returns the end: eight digits
// at a time below the first group. Needs kIntRoom bytes of room past the number.
char* write_int64(char* p, std::int64_t value) {
  *p = '-';
  p += value < 0;
  const auto as_unsigned = static_cast<std::uint64_t>(value);
  const std::uint64_t magnitude = value < 0 ? 0 - as_unsigned : as_unsigned;
  constexpr std::uint64_t kEight = 100000000;  // 10^8
  if (magnitude <= UINT32_MAX) return write_uint(p, static_cast<std::uint32_t>(magnitude));
  const std::uint64_t high = magnitude / kEight;
  if (high <= UINT32_MAX) {
    p = write_uint(p, static_cast<std::uint32_t>(high));
  } else {
    p = write_uint(p, static_cast<std::uint32_t>(high / kEight));  // at most 1844
    detail::store_low_first(p, detail::eight_digit_text(static_cast<std::uint32_t>(high % kEight)));
    p += 8;
  }
  detail::store_low_first(p,
                          detail::eight_digit_text(static_cast<std::uint32_t>(magnitude % kEight)));
  return p + 8;
}

char* write_portable64(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    p = write_int64(p, static_cast<std::int64_t>(static_cast<std::uint64_t>(head) +
                                                 static_cast<std::uint64_t>(tail[i])));
    *p++ = ' ';
  }
  return p;
}

char* write_whole_portable64(char* p, std::int64_t head, const std::int64_t* tail,
                             std::size_t count, std::size_t& written) {
  written = count;
  return write_portable64(p, head, tail, count);
}

// A path's writer of true sums, for a multiple of `group` sums.
struct Writer64 {
  char* (*write)(char*, std::int64_t, const std::int64_t*, std::size_t, std::size_t&);
  std::size_t group;
};

Writer64 writer64_of(VectorPath path) {
  switch (path) {
#if defined(SUBSET_SUMS_AVX2)
    case VectorPath::kAvx2:
      return {write_sums64_avx2, 4};
#endif
#if defined(SUBSET_SUMS_AVX512)
    case VectorPath::kAvx512:
      return {write_sums64_avx512, 16};
#endif
    default:
      return {write_whole_portable64, 1};
  }
}

}  // namespace

char* write_sums(char* p, std::int32_t head, const std::int32_t* tail, std::size_t count) {
  const Writer writer = writer_of(vector_path());
  const std::size_t grouped = count / writer.group * writer.group;
  p = writer.write(p, head, tail, grouped);
  return write_portable(p, head, tail + grouped, count - grouped);
}

char* write_sums64(char* p, std::int64_t head, const std::int64_t* tail, std::size_t count) {
  const Writer64 writer = writer64_of(vector_path());
  std::size_t done = 0;
  for (;;) {
    std::size_t written = 0;
    const std::size_t grouped = (count - done) / writer.group * writer.group;
    p = writer.write(p, head, tail + done, grouped, written);
    done += written;
    if (written == grouped) break;
    // A group with a sum of more than twelve digits: a sum at a time.
    p = write_portable64(p, head, tail + done, writer.group);
    done += writer.group;
  }
  return write_portable64(p, head, tail + done, count - done);
}

}  // namespace subset_sums
