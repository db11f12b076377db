// Formatting the histogram block and the matching sums, a range of sums at a time.
#include "report.hpp"

#include <type_traits>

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

// The histogram block's lines: "count sum\n".
struct HistogramLines {
  static constexpr std::size_t kRoom = kLineRoom;

  template <class Writer>
  static char* one(char* p, std::int32_t sum, std::uint32_t count, Writer& writer) {
    // Most counts are one digit, often all of them: the branch is predicted, the division is not.
    if (count < 10) [[likely]] {
      *p++ = static_cast<char>('0' + count);
    } else {
      p = write_uint(p, count);
    }
    *p++ = ' ';
    p = writer.write(p, sum);
    *p++ = '\n';
    return p;
  }

  // Lines of one-digit counts whose sums the writer takes as steps after a wide one are all of
  // one width: the count, the space and the head as one word, then the last eight digits.
  static char* wide(char* p, const Entry*& e, const Entry* stop, Entry shift,
                    AscendingWriter& writer) {
    const int width = 2 + writer.head_size();
    const std::uint64_t prefix = (std::uint64_t{writer.head()} << 16) | (std::uint64_t{' '} << 8);
    for (; e != stop; ++e) {
      const Entry x = *e + shift;
      const std::uint32_t count = entry_count(x);
      if (count >= 10 || !writer.step(entry_sum(x))) break;
      detail::store_low_first(p, prefix | ('0' + count));
      detail::store_high_first(p + width, writer.low_text());
      p[width + 8] = '\n';
      p += width + 9;
    }
    return p;
  }
};

// The matching sums: "sum " for each sum whose count is the reference count.
struct MatchingSums {
  static constexpr std::size_t kRoom = kIntRoom + 1;
  std::uint32_t reference;

  template <class Writer>
  char* one(char* p, std::int32_t sum, std::uint32_t count, Writer& writer) const {
    if (count != reference) return p;
    p = writer.write(p, sum);
    *p++ = ' ';
    return p;
  }

  // Sums the writer takes as steps after a wide one all have its head and width.
  char* wide(char* p, const Entry*& e, const Entry* stop, Entry shift,
             AscendingWriter& writer) const {
    const int width = writer.head_size();
    const std::uint32_t head = writer.head();
    for (; e != stop; ++e) {
      const Entry x = *e + shift;
      if (entry_count(x) != reference) continue;
      if (!writer.step(entry_sum(x))) break;
      detail::store_low_first_4(p, head);
      detail::store_high_first(p + width, writer.low_text());
      p[width + 8] = ' ';
      p += width + 9;
    }
    return p;
  }
};

// Writes the lines of each entry of [e, end) shifted by `shift`. The writer is a copy held in
// registers for the stretch, not one in memory that each number waits for.
template <class Lines, class Writer>
void write_entries_with(const Entry* e, const Entry* end, Entry shift, const Lines& lines,
                        Writer& sums, Chunk& out) {
  Writer writer = sums;
  while (e != end) {
    const Entry* const stop = static_cast<std::size_t>(end - e) > kStretch ? e + kStretch : end;
    char* p = out.room(static_cast<std::size_t>(stop - e) * Lines::kRoom);
    if constexpr (std::is_same_v<Writer, AscendingWriter>) {
      // Mostly wide lines, one written as any other where they stop.
      while (e != stop) {
        if (writer.wide()) p = lines.wide(p, e, stop, shift, writer);
        if (e == stop) break;
        const Entry x = *e++ + shift;
        p = lines.one(p, entry_sum(x), entry_count(x), writer);
      }
    } else {
      for (; e != stop; ++e) {
        const Entry x = *e + shift;
        p = lines.one(p, entry_sum(x), entry_count(x), writer);
      }
    }
    out.commit(p);
  }
  sums = writer;
}

// The same, the sums written as steps by `sums` where they lie close together on average, and
// from scratch where most steps would be too large to be written as steps.
template <class Lines>
void write_entries(const Entry* e, const Entry* end, Entry shift, const Lines& lines,
                   AscendingWriter& sums, Chunk& out) {
  if (e == end) return;
  const std::uint64_t spread = entry_key(*(end - 1)) - entry_key(*e);
  if (spread < static_cast<std::uint64_t>(end - e) * kMostMeanAscendingStep) {
    write_entries_with(e, end, shift, lines, sums, out);
  } else {
    PlainWriter plain;
    write_entries_with(e, end, shift, lines, plain, out);
  }
}

template <class Lines>
void write_range(Ranges& M, std::size_t range, int worker, const Lines& lines, Chunk& out) {
  AscendingWriter sums;
  M.walk(range, worker, [&](const Entry* begin, const Entry* end, Entry shift) {
    write_entries(begin, end, shift, lines, sums, out);
  });
}

}  // namespace

std::size_t Report::job_bytes(std::size_t entries) {
  // The lines, the room the last stretch asks for beyond them, and the reference count.
  return entries * kLineWidth + kStretch * kLineRoom + kLineRoom;
}

void Report::format(std::size_t job, int worker, Chunk& out) const {
  if (job < M_.count()) {
    write_range(M_, job, worker, HistogramLines{}, out);
    return;
  }
  const std::size_t range = job - M_.count();
  const std::uint32_t reference = M_.reference_count();
  if (range == 0) {
    char* p = write_uint(out.room(kIntRoom + 1), reference);
    *p++ = '\n';
    out.commit(p);
  }
  write_range(M_, range, worker, MatchingSums{reference}, out);
}

}  // namespace subset_sums
