// Formatting the histogram block and the matching sums, a range of sums at a time.
#include "report.hpp"

#include <algorithm>
#include <bit>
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
  class Wide {
   public:
    Wide(const HistogramLines&, const AscendingWriter& writer)
        : prefix_((std::uint64_t{writer.head()} << 16) | (std::uint64_t{' '} << 8)),
          width_(2 + writer.head_size()) {}
    // Writes the line of `count` and a sum whose last eight digits are `text`, or returns false
    // for a count of two digits or more.
    bool put(char*& p, std::uint32_t count, std::uint64_t text) const {
      if (count >= 10) return false;
      detail::store_low_first(p, prefix_ | ('0' + count));
      detail::store_high_first(p + width_, text);
      p[width_ + 8] = '\n';
      p += width_ + 9;
      return true;
    }

   private:
    std::uint64_t prefix_;
    int width_;
  };

  static char* wide(char* p, const Entry*& e, const Entry* stop, Entry shift,
                    AscendingWriter& writer) {
    const Wide line(HistogramLines{}, writer);
    e += writer.write_wide(
        0, static_cast<std::size_t>(stop - e),
        [&](std::size_t i) { return entry_sum(e[i] + shift); },
        [&](std::size_t i, std::uint64_t text) { return line.put(p, entry_count(e[i]), text); });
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
  class Wide {
   public:
    Wide(const MatchingSums& sums, const AscendingWriter& writer)
        : head_(writer.head()), width_(writer.head_size()), reference_(sums.reference) {}
    // Writes the sum whose last eight digits are `text`, or returns false for a count other
    // than the reference.
    bool put(char*& p, std::uint32_t count, std::uint64_t text) const {
      if (count != reference_) return false;
      detail::store_low_first_4(p, head_);
      detail::store_high_first(p + width_, text);
      p[width_ + 8] = ' ';
      p += width_ + 9;
      return true;
    }

   private:
    std::uint32_t head_;
    int width_;
    std::uint32_t reference_;
  };

  char* wide(char* p, const Entry*& e, const Entry* stop, Entry shift,
             AscendingWriter& writer) const {
    const Wide sum(*this, writer);
    for (; e != stop; ++e) {
      const Entry x = *e + shift;
      if (entry_count(x) != reference) continue;
      if (!writer.step(entry_sum(x))) break;
      sum.put(p, reference, writer.low_text());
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

// The places of the bits set in each byte, the lowest first, a place a byte, and how many.
struct BytePlaces {
  std::uint64_t places[256];
  std::uint8_t count[256];
  constexpr BytePlaces() : places(), count() {
    for (unsigned byte = 0; byte < 256; ++byte)
      for (unsigned bit = 0; bit < 8; ++bit)
        if (byte >> bit & 1) places[byte] |= std::uint64_t{bit} << (8 * count[byte]++);
  }
};
inline constexpr BytePlaces kBytePlaces{};

// Marks are read out four words at a time, as places among their 256 keys: a byte of marks at
// a time from a table, where a loop per mark would mispredict its end at every word.
constexpr std::size_t kPlacesWords = 4;
using Places = std::uint8_t[kPlacesWords * 64 + 8];

// The places of the marks in words[0, count), count at most kPlacesWords, in order; returns how
// many.
std::size_t mark_places(const std::uint64_t* words, std::size_t count, Places& places) {
  std::size_t n = 0;
  for (std::size_t word = 0; word < count; ++word) {
    const std::uint64_t m = words[word];
    for (unsigned byte = 0; byte < 8; ++byte) {
      const unsigned marks = static_cast<unsigned>(m >> (8 * byte)) & 0xFF;
      const std::uint64_t at = (64 * word + 8 * byte) * detail::kEachByte;
      detail::store_low_first(reinterpret_cast<char*>(places + n), kBytePlaces.places[marks] + at);
      n += kBytePlaces.count[marks];
    }
  }
  return n;
}

// The sum of a key.
std::int32_t sum_of(std::uint32_t key) { return static_cast<std::int32_t>(key ^ 0x80000000u); }

// Writes the lines of the keys marked in marks[0, count) from `lo` on, in order, the key at
// place k (from `lo`) reached count_of(k) times.
template <class Lines, class CountOf>
void write_marked(const Lines& lines, std::uint64_t lo, const std::uint64_t* marks,
                  std::size_t count, CountOf count_of, AscendingWriter& sums, Chunk& out) {
  Places places;
  AscendingWriter writer = sums;
  for (std::size_t first = 0; first < count; first += kPlacesWords) {
    const std::size_t n = mark_places(marks + first, std::min(kPlacesWords, count - first), places);
    const auto key = static_cast<std::uint32_t>(lo + 64 * first);
    const auto count_at = [&](std::size_t at) { return count_of(64 * first + places[at]); };
    char* p = out.room(n * Lines::kRoom);
    for (std::size_t i = 0; i < n;) {
      const typename Lines::Wide line(lines, writer);
      i = writer.write_wide(
          i, n, [&](std::size_t at) { return sum_of(key + places[at]); },
          [&](std::size_t at, std::uint64_t text) { return line.put(p, count_at(at), text); });
      if (i == n) break;
      p = lines.one(p, sum_of(key + places[i]), count_at(i), writer);
      ++i;
    }
    out.commit(p);
  }
  sums = writer;
}

}  // namespace

std::size_t Report::job_bytes(std::size_t entries) {
  // The lines, the room the last stretch asks for beyond them, and the reference count.
  return entries * kLineWidth + kStretch * kLineRoom + kLineRoom;
}

void Report::format(std::size_t job, int worker, Chunk& out) const {
  if (job < M_.count()) {
    // Where the walk tallies, the lines are written from its counters and marks.
    AscendingWriter sums;
    M_.walk_counted(
        job, worker,
        [&](const Entry* begin, const Entry* end, Entry shift) {
          write_entries(begin, end, shift, HistogramLines{}, sums, out);
        },
        [&](std::uint64_t lo, const std::uint64_t* marks, const auto* counts, std::size_t count) {
          write_marked(
              HistogramLines{}, lo, marks, count,
              [counts](std::size_t k) -> std::uint32_t { return counts[k]; }, sums, out);
        });
    return;
  }
  const std::size_t range = job - M_.count();
  const std::uint32_t reference = M_.reference_count();
  if (range == 0) {
    char* p = write_uint(out.room(kIntRoom + 1), reference);
    *p++ = '\n';
    out.commit(p);
  }
  if (reference != 1) {
    write_range(M_, range, worker, MatchingSums{reference}, out);
    return;
  }
  // Sums reached once are told apart by marks alone, where the walk tallies.
  AscendingWriter sums;
  M_.walk_once(
      range, worker,
      [&](const Entry* begin, const Entry* end, Entry shift) {
        write_entries(begin, end, shift, MatchingSums{1}, sums, out);
      },
      [&](std::uint64_t lo, const std::uint64_t* words, std::size_t count) {
        write_marked(
            MatchingSums{1}, lo, words, count, [](std::size_t) { return 1u; }, sums, out);
      });
}

}  // namespace subset_sums
