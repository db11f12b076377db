#include "report.hpp"

#include "format.hpp"

namespace subset_sums {
namespace {

// Room for one histogram line: "536870912 -2147483648\n".
constexpr std::size_t kLineRoom = 24 + kIntRoom;

void write_histogram_block(const Histogram& M, OutputBuffer& out) {
  const bool flush_lines = out.policy() == Flush::at_every_line;
  M.for_each([&](std::int32_t sum, std::uint32_t count) {
    char* p = out.room(kLineRoom);
    p = write_uint(p, count);
    *p++ = ' ';
    p = write_int(p, sum);
    *p++ = '\n';
    out.commit(p);
    if (flush_lines) out.flush();
  });
  out.flush();
}

void write_matching_sums(const Histogram& M, std::uint32_t reference, OutputBuffer& out) {
  M.for_each([&](std::int32_t sum, std::uint32_t count) {
    if (count != reference) return;
    char* p = out.room(kIntRoom + 1);
    p = write_int(p, sum);
    *p++ = ' ';
    out.commit(p);
  });
}

}  // namespace

void write_report(const Histogram& M, OutputBuffer& out) {
  // The sum line ends with a flush under either policy.
  out.put('\n');
  out.flush();
  write_histogram_block(M, out);
  const std::uint32_t reference = M.reference_count();
  char* p = write_uint(out.room(kIntRoom + 1), reference);
  *p++ = '\n';
  out.commit(p);
  write_matching_sums(M, reference, out);
  out.flush();
}

}  // namespace subset_sums
