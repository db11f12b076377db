// Formatting the histogram block and the matching sums, a range of sums at a time.
#include "report.hpp"

#include "ascending.hpp"
#include "format.hpp"
#include "tuning.hpp"

namespace subset_sums {
namespace {

// The longest histogram line: "536870912 -2147483648\n".
constexpr std::size_t kLineWidth = 22;
// Room asked for one line, with the formatter's word stores.
constexpr std::size_t kLineRoom = kLineWidth + kIntRoom;

// Writes each number as write_int does, for numbers too far apart to be written as steps.
struct PlainWriter {
  char* write(char* p, std::int32_t value) const { return write_int(p, value); }
};

// Calls write(p, sum, count, writer) for each entry of [e, end) shifted by `shift`, with room
// for `line_room` bytes at p; write returns the end of what it wrote. The writer is a copy held
// in registers for the stretch, not one in memory that each number waits for.
template <class Writer, class Write>
void write_entries_with(const Entry* e, const Entry* end, Entry shift, std::size_t line_room,
                        Writer& sums, Chunk& out, Write& write) {
  Writer writer = sums;
  while (e != end) {
    const Entry* const stop = static_cast<std::size_t>(end - e) > kStretch ? e + kStretch : end;
    char* p = out.room(static_cast<std::size_t>(stop - e) * line_room);
    for (; e != stop; ++e) {
      const Entry shifted = *e + shift;
      p = write(p, entry_sum(shifted), entry_count(shifted), writer);
    }
    out.commit(p);
  }
  sums = writer;
}

// The same, the sums written as steps by `sums` where they lie close together on average, and
// from scratch where most steps would be too large to be written as steps.
template <class Write>
void write_entries(const Entry* e, const Entry* end, Entry shift, std::size_t line_room,
                   AscendingWriter& sums, Chunk& out, Write&& write) {
  if (e == end) return;
  const std::uint64_t spread = entry_key(*(end - 1)) - entry_key(*e);
  if (spread < static_cast<std::uint64_t>(end - e) * kMostMeanAscendingStep) {
    write_entries_with(e, end, shift, line_room, sums, out, write);
  } else {
    PlainWriter plain;
    write_entries_with(e, end, shift, line_room, plain, out, write);
  }
}

void write_histogram_lines(Ranges& M, std::size_t range, int worker, Chunk& out) {
  AscendingWriter sums;
  M.walk(range, worker, [&](const Entry* begin, const Entry* end, Entry shift) {
    write_entries(begin, end, shift, kLineRoom, sums, out,
                  [](char* p, std::int32_t sum, std::uint32_t count, auto& writer) {
                    // Most counts are one digit, often all of them: the branch is predicted, the
                    // division is not.
                    if (count < 10) [[likely]] {
                      *p++ = static_cast<char>('0' + count);
                    } else {
                      p = write_uint(p, count);
                    }
                    *p++ = ' ';
                    p = writer.write(p, sum);
                    *p++ = '\n';
                    return p;
                  });
  });
}

void write_matching_sums(Ranges& M, std::size_t range, int worker, std::uint32_t reference,
                         Chunk& out) {
  AscendingWriter sums;
  M.walk(range, worker, [&](const Entry* begin, const Entry* end, Entry shift) {
    write_entries(begin, end, shift, kIntRoom + 1, sums, out,
                  [reference](char* p, std::int32_t sum, std::uint32_t count, auto& writer) {
                    if (count != reference) return p;
                    p = writer.write(p, sum);
                    *p++ = ' ';
                    return p;
                  });
  });
}

}  // namespace

std::size_t Report::job_bytes(std::size_t entries) {
  // The lines, the room the last stretch asks for beyond them, and the reference count.
  return entries * kLineWidth + kStretch * kLineRoom + kLineRoom;
}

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
