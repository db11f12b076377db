// Formatting the histogram block and the matching sums, a range of sums at a time.
#include "report.hpp"

#include "format.hpp"

namespace subset_sums {
namespace {

// The longest histogram line: "536870912 -2147483648\n".
constexpr std::size_t kLineWidth = 22;
// Room asked for one line, with the formatter's word stores.
constexpr std::size_t kLineRoom = kLineWidth + kIntRoom;

void write_histogram_lines(Ranges& M, std::size_t range, int worker, Chunk& out) {
  M.walk(range, worker, [&](std::int32_t sum, std::uint32_t count) {
    char* p = out.room(kLineRoom);
    // Most counts are one digit, often all of them: the branch is predicted, the division is not.
    if (count < 10) {
      *p++ = static_cast<char>('0' + count);
    } else {
      p = write_uint(p, count);
    }
    *p++ = ' ';
    p = write_int(p, sum);
    *p++ = '\n';
    out.commit(p);
  });
}

void write_matching_sums(Ranges& M, std::size_t range, int worker, std::uint32_t reference,
                         Chunk& out) {
  M.walk(range, worker, [&](std::int32_t sum, std::uint32_t count) {
    if (count != reference) return;
    char* p = out.room(kIntRoom + 1);
    p = write_int(p, sum);
    *p++ = ' ';
    out.commit(p);
  });
}

}  // namespace

std::size_t Report::job_bytes() const { return M_.most_entries() * kLineWidth + 2 * kLineRoom; }

void Report::format(std::size_t job, int worker, Chunk& out) const {
  if (job < M_.count()) {
    write_histogram_lines(M_, job, worker, out);
    return;
  }
  const std::size_t range = job - M_.count();
  const std::uint32_t reference = M_.reference_count();
  if (range == 0) {
    char* p = write_uint(out.room(kIntRoom + 1), reference);
    *p++ = '\n';
    out.commit(p);
  }
  write_matching_sums(M_, range, worker, reference, out);
}

}  // namespace subset_sums
