// Formatting the histogram block and the matching sums, a range of sums at a time.
#include "report.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <type_traits>

#include "ascending.hpp"
#include "block_lines.hpp"
#include "decimal.hpp"
#include "format.hpp"
#include "marks.hpp"
#include "tuning.hpp"

namespace subset_sums {
namespace {

// The longest histogram line of 32-bit counts: "4294967295 -2147483648\n", where the stored
// table's runs of more than 29 values reach counts of ten digits.
constexpr std::size_t kLineWidth = 23;
// Room asked for one line, with the formatter's word stores.
constexpr std::size_t kLineRoom = kLineWidth + kIntRoom;
// The same for counts of 64 bits: "9223372036854775808 -2147483648\n".
constexpr std::size_t kWideLineRoom = 32 + kIntRoom;

// Writes each number as write_int does, for numbers too far apart to share blocks.
struct PlainWriter {
  char* write(char* p, std::int32_t value) const { return write_int(p, value); }
};

// Writes a count in decimal at `p` and returns the end: as write_uint() does, and from scratch
// for the counts past 32 bits of more than 32 values. Needs kIntRoom + 20 bytes of room.
char* write_count(char* p, std::uint64_t count) {
  if (count <= 0xFFFFFFFFu) return write_uint(p, static_cast<std::uint32_t>(count));
  return std::to_chars(p, p + 20, count).ptr;
}

// The histogram block's lines: "count sum\n", with counts of up to 32 bits or of 64.
template <class Count>
struct HistogramLines {
  static constexpr std::size_t kRoom = sizeof(Count) > 4 ? kWideLineRoom : kLineRoom;

  template <class Writer>
  static char* one(char* p, std::int32_t sum, Count count, Writer& writer) {
    // Most counts are one digit, often all of them: the branch is predicted, the division is not.
    if (count < 10) [[likely]] {
      *p++ = static_cast<char>('0' + count);
    } else if constexpr (sizeof(Count) > 4) {
      p = write_count(p, count);
    } else {
      p = write_uint(p, count);
    }
    *p++ = ' ';
    p = writer.write(p, sum);
    *p++ = '\n';
    return p;
  }

  // The lines of one-digit counts and sums in the writer's block: the count, the space and the
  // head in two words, then the sum's last three digits and the line end.
  class Fast {
   public:
    Fast(const HistogramLines&, const ThousandsWriter& writer)
        : start_((writer.head() << 16) | (std::uint64_t{' '} << 8)),
          rest_(writer.head() >> 48),
          width_(2 + writer.head_size()),
          block_(writer.block()) {}
    // Writes the line of `count` and `sum`, or returns false for a count of two digits or more,
    // or a sum outside the block.
    bool put(char*& p, std::int32_t sum, Count count) const {
      const std::uint32_t place = block_.place(sum);
      if (place >= block_.size || count >= 10) return false;
      detail::store_low_first(p, start_ | ('0' + static_cast<std::uint32_t>(count)));
      detail::store_low_first(p + 8, rest_);
      detail::store_low_first_4(p + width_,
                                detail::kThreeDigits.text[place] | (std::uint32_t{'\n'} << 24));
      p += width_ + 4;
      return true;
    }

   private:
    std::uint64_t start_;  // the line's first eight characters, the count's byte left 0
    std::uint64_t rest_;   // what of the head comes after them
    int width_;            // the line's characters before the sum's last three
    ThousandsWriter::Block block_;
  };
};

// The matching sums: "sum " for each sum whose count is the reference count, counts of up to 32
// bits or of 64.
template <class Count>
struct MatchingSums {
  static constexpr std::size_t kRoom = kIntRoom + 1;
  Count reference;

  template <class Writer>
  char* one(char* p, std::int32_t sum, Count count, Writer& writer) const {
    if (count != reference) return p;
    p = writer.write(p, sum);
    *p++ = ' ';
    return p;
  }

  // Sums in the writer's block: the head, then the last three digits and the space.
  class Fast {
   public:
    Fast(const MatchingSums& sums, const ThousandsWriter& writer)
        : head_(writer.head()),
          width_(writer.head_size()),
          block_(writer.block()),
          reference_(sums.reference) {}
    // Writes `sum` when its count is the reference, or returns false for a sum to be written
    // that is outside the block.
    bool put(char*& p, std::int32_t sum, Count count) const {
      if (count != reference_) return true;
      const std::uint32_t place = block_.place(sum);
      if (place >= block_.size) return false;
      detail::store_low_first(p, head_);
      detail::store_low_first_4(p + width_,
                                detail::kThreeDigits.text[place] | (std::uint32_t{' '} << 24));
      p += width_ + 4;
      return true;
    }

   private:
    std::uint64_t head_;
    int width_;
    ThousandsWriter::Block block_;
    Count reference_;
  };
};

// Writes the lines of the sums value(i), reached count_of(i) times, for i in [0, n) at `p`;
// returns the end. The writer is a copy held in registers for the stretch, not one in memory
// that each number waits for, and so are the parts of a line its block shares.
template <class Lines, class Value, class CountOf>
char* write_lines(char* p, std::size_t n, Value value, CountOf count_of, const Lines& lines,
                  ThousandsWriter& sums) {
  ThousandsWriter writer = sums;
  typename Lines::Fast fast(lines, writer);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t sum = value(i);
    const auto count = count_of(i);
    if (fast.put(p, sum, count)) [[likely]]
      continue;
    p = lines.one(p, sum, count, writer);
    fast = typename Lines::Fast(lines, writer);
  }
  sums = writer;
  return p;
}

// Writes the lines of each entry of [e, end) shifted by `shift`, the sums in blocks where they
// lie close together on average, and each from scratch where most would start a block.
template <class Lines>
void write_entries(const Entry* e, const Entry* end, Entry shift, const Lines& lines,
                   ThousandsWriter& sums, Chunk& out) {
  if (e == end) return;
  const std::uint64_t spread = entry_key(*(end - 1)) - entry_key(*e);
  const bool close = spread < static_cast<std::uint64_t>(end - e) * kMostMeanAscendingStep;
  PlainWriter plain;
  while (e != end) {
    const std::size_t n = std::min(static_cast<std::size_t>(end - e), kStretch);
    char* p = out.room(n * Lines::kRoom);
    if (close) {
      p = write_lines(
          p, n, [&](std::size_t i) { return entry_sum(e[i] + shift); },
          [&](std::size_t i) { return entry_count(e[i] + shift); }, lines, sums);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        const Entry x = e[i] + shift;
        p = lines.one(p, entry_sum(x), entry_count(x), plain);
      }
    }
    e += n;
    out.commit(p);
  }
}

// Writes the lines of the keys marked in marks[0, count) from `lo` on, in order, the key at
// place k (from `lo`) reached count_of(k) times.
template <class Lines, class CountOf>
void write_marked(const Lines& lines, std::uint64_t lo, const std::uint64_t* marks,
                  std::size_t count, CountOf count_of, ThousandsWriter& sums, Chunk& out) {
  const MarkPlaces read = mark_places_of_path();
  std::uint8_t places[kPlacesRoom];
  for (std::size_t first = 0; first < count; first += kPlacesWords) {
    const std::size_t n = read(marks + first, std::min(kPlacesWords, count - first), places);
    const auto key = static_cast<std::uint32_t>(lo + 64 * first);
    char* p = out.room(n * Lines::kRoom);
    p = write_lines(
        p, n, [&](std::size_t at) { return sum_of(key + places[at]); },
        [&](std::size_t at) { return count_of(64 * first + places[at]); }, lines, sums);
    out.commit(p);
  }
}

// Writes the lines as write_marked does, many at a time by `vector` (the vector path's writer,
// from `counts`, the counters count_of reads, or none for sums reached once) from block to block
// of lines as wide, and from a line it leaves (of a count of two digits or more, or in a block of
// another width or in none), a line at a time until the vector path can go on.
template <class Lines, class CountOf>
void write_marked_by(BlockLinesWriter vector, const void* counts, const Lines& lines,
                     std::uint64_t lo, const std::uint64_t* marks, std::size_t count,
                     CountOf count_of, ThousandsWriter& sums, Chunk& out) {
  // Lines at a time at most before the vector path tries again: a stretch of the widest.
  constexpr std::size_t kAlone = 16;
  MarkedSums marked{marks, count, lo};
  ThousandsWriter writer = sums;
  for (;;) {
    char* p = out.room(kBlockLinesRoom + kAlone * Lines::kRoom);
    // The room the chunk has, but for the lines one by one's.
    vector(p, p + out.spare() - kAlone * Lines::kRoom, writer, marked, counts);
    // The block the vector path left the writer in; a line outside it moves the writer on, and
    // the vector path takes the lines after it.
    const typename Lines::Fast fast(lines, writer);
    bool more = true;
    for (std::size_t line = 0; line < kAlone; ++line) {
      if (!(more = marked.more())) break;
      const std::uint8_t place = marked.places[marked.next++];
      const std::int32_t sum = sum_of(marked.key() + place);
      const auto n = count_of(64 * marked.first + place);
      if (fast.put(p, sum, n)) continue;
      p = lines.one(p, sum, n, writer);
      break;
    }
    out.commit(p);
    if (!more) break;
  }
  sums = writer;
}

// The histogram's lines of the sums a walk hands out.
struct HistogramTake {
  Chunk& out;
  ThousandsWriter sums{};

  void entries(const Entry* begin, const Entry* end, Entry shift, std::uint64_t) {
    write_entries(begin, end, shift, HistogramLines<std::uint32_t>{}, sums, out);
  }
  template <class Count>
  void counted(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
               std::size_t words) {
    // Byte counters are written as the 32-bit ones are.
    using Lines = HistogramLines<std::conditional_t<(sizeof(Count) > 4), Count, std::uint32_t>>;
    const auto count_of = [counts](std::size_t k) { return counts[k]; };
    BlockLinesWriter vector = nullptr;
    if constexpr (sizeof(Count) == 1) vector = block_lines_writer(BlockLines::kCounts8);
    if constexpr (sizeof(Count) == 4) vector = block_lines_writer(BlockLines::kCounts32);
    if (vector)
      return write_marked_by(vector, counts, Lines{}, lo, marks, words, count_of, sums, out);
    write_marked(Lines{}, lo, marks, words, count_of, sums, out);
  }
};

// The matching sums of the stretches a walk hands out. Where the reference is 1, the stored
// table's runs tell the sums reached once apart by the walk's marks alone; otherwise its tallies
// come as lists, the counts of its entries compared in the 32 bits they come in. The wide
// table's counts come in 64.
struct MatchingTake {
  Chunk& out;
  std::uint64_t reference;
  ThousandsWriter sums{};

  Tally tally() const { return reference == 1 ? Tally::kOnce : Tally::kList; }

  void entries(const Entry* begin, const Entry* end, Entry shift, std::uint64_t) {
    // No 32-bit count matches a reference past 32 bits.
    if (reference > 0xFFFFFFFFu) return;
    write_entries(begin, end, shift,
                  MatchingSums<std::uint32_t>{static_cast<std::uint32_t>(reference)}, sums, out);
  }
  void once(std::uint64_t lo, const std::uint64_t* marks, std::size_t words) {
    const MatchingSums<std::uint32_t> lines{1};
    const auto count_of = [](std::size_t) { return 1u; };
    if (BlockLinesWriter vector = block_lines_writer(BlockLines::kOnce))
      return write_marked_by(vector, nullptr, lines, lo, marks, words, count_of, sums, out);
    write_marked(lines, lo, marks, words, count_of, sums, out);
  }
  template <class Count>
  void counted(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
               std::size_t words) {
    write_marked(
        MatchingSums<std::uint64_t>{reference}, lo, marks, words,
        [counts](std::size_t k) -> std::uint64_t { return counts[k]; }, sums, out);
  }
};

// The lines of the true sums of --exact: a count of up to 20 digits, a sum of up to 20
// characters, the two words of a head's stores past the end.
constexpr std::size_t kExactLineRoom = 21 + 21 + 1 + 16;

char* write_sum(char* p, std::int64_t sum) { return std::to_chars(p, p + 20, sum).ptr; }

// True sums in ascending order, written as ThousandsWriter writes 32-bit ones but a million at a
// time: the true sums of many values lie far apart (2^29 random ones 64 apart on average), so
// that a block of a thousand would hold a few, and one of a million holds thousands. The sums of a
// block share a head (the sign and the digits above the last six, in two words: sums of up to 15
// digits, far past those of 62 values), and their last six digits are two lookups of three. A sum
// outside the block moves it on; one of fewer than seven digits or more than 15 is written whole.
class TrueSumWriter {
 public:
  // Writes `sum` and `end` after it (a space or a line end), and returns the end. Needs 32 bytes
  // of room.
  char* write(char* p, std::int64_t sum, char end) {
    std::uint64_t at = (static_cast<std::uint64_t>(sum) ^ block_.sign) - block_.first;
    if (at >= kBlock) [[unlikely]] {
      Block moved;
      if (!block_of(sum, moved)) {
        p = std::to_chars(p, p + 20, sum).ptr;
        *p = end;
        return p + 1;
      }
      block_ = moved;
      at = (static_cast<std::uint64_t>(sum) ^ block_.sign) - block_.first;
    }
    // Below a million: the division in 32 bits.
    const auto place = static_cast<std::uint32_t>(at);
    const std::uint32_t high = place / 1000;
    const std::uint32_t low = place - high * 1000;
    detail::store_low_first(p, block_.head[0]);
    detail::store_low_first(p + 8, block_.head[1]);
    p += block_.head_size;
    detail::store_low_first_4(p, detail::kThreeDigits.text[high]);
    detail::store_low_first_4(
        p + 3, detail::kThreeDigits.text[low] | (static_cast<std::uint32_t>(end) << 24));
    return p + 7;
  }

 private:
  static constexpr std::uint64_t kBlock = 1000000;
  // Heads of at most 9 digits and the sign, so that the head's two words and the digits after
  // it fit the room asked for.
  static constexpr std::uint64_t kMostMagnitude = kBlock * 1000000000;

  // The block of 1000000 to 1999999 to begin with: any block writes its own sums right, and a
  // first one without a head would write those without their first digit.
  struct Block {
    std::uint64_t head[2] = {'1', 0};
    int head_size = 1;
    std::uint64_t sign = 0;
    std::uint64_t first = kBlock;
  };

  // Sets `block` to that of `sum`, or returns false for a sum that has none. Handed a block of
  // its own rather than the writer's: a writer copied for a stretch then stays in registers
  // while the characters are stored, where one whose address a call had taken would be read
  // again from memory after every store.
  static bool block_of(std::int64_t sum, Block& block) {
    const std::uint64_t magnitude =
        sum < 0 ? 0 - static_cast<std::uint64_t>(sum) : static_cast<std::uint64_t>(sum);
    if (magnitude < kBlock || magnitude >= kMostMagnitude) return false;
    const std::uint64_t millions = magnitude / kBlock;
    char text[16] = {};
    char* end = text;
    if (sum < 0) *end++ = '-';
    end = std::to_chars(end, text + sizeof text, millions).ptr;
    block.head_size = static_cast<int>(end - text);
    block.head[0] = block.head[1] = 0;
    for (int i = 0; i < block.head_size; ++i)
      block.head[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i % 8));
    // Below zero the place counts down from the magnitude's million: the bits of a value taken
    // the other way are its magnitude less one.
    block.sign = sum < 0 ? ~std::uint64_t{0} : 0;
    block.first = sum < 0 ? millions * kBlock - 1 : millions * kBlock;
    return true;
  }

  Block block_;
};

// The histogram's lines, or the matching sums where `matching`, of true sums.
struct ExactTake {
  Chunk& out;
  std::int64_t base;
  bool matching = false;
  std::uint64_t reference = 0;
  TrueSumWriter sums{};

  // The matching sums of a reference of 1 need only the sums reached once, as MatchingTake's.
  Tally tally() const { return matching && reference == 1 ? Tally::kOnce : Tally::kCounts; }

  // What a stretch's lines are written with: copies of the take's settings and of its writer,
  // held in registers for the stretch rather than read again from memory after every store;
  // the matching sums where `Matching`, a loop of their own.
  template <bool Matching>
  struct Lines {
    std::int64_t base;
    std::uint64_t reference;
    TrueSumWriter writer;

    void line(char*& p, std::uint64_t key, std::uint64_t count) {
      const std::int64_t sum = base + static_cast<std::int64_t>(key);
      if constexpr (Matching) {
        if (count == reference) p = writer.write(p, sum, ' ');
        return;
      }
      // Most counts are one digit, often all of them.
      if (count < 10) [[likely]] {
        *p++ = static_cast<char>('0' + count);
      } else {
        p = write_count(p, count);
      }
      *p++ = ' ';
      p = writer.write(p, sum, '\n');
    }
  };
  // Calls write(lines) with the Lines of the take, and keeps the writer it leaves.
  template <class Write>
  void with_lines(Write write) {
    if (matching) {
      Lines<true> lines{base, reference, sums};
      write(lines);
      sums = lines.writer;
    } else {
      Lines<false> lines{base, reference, sums};
      write(lines);
      sums = lines.writer;
    }
  }

  void entries(const Entry* begin, const Entry* end, Entry shift, std::uint64_t high) {
    with_lines([&](auto& lines) { entries_with(lines, begin, end, shift, high); });
  }
  template <class Lines>
  void entries_with(Lines& lines, const Entry* begin, const Entry* end, Entry shift,
                    std::uint64_t high) {
    while (begin != end) {
      const std::size_t n = std::min(static_cast<std::size_t>(end - begin), kStretch);
      char* p = out.room(n * kExactLineRoom);
      for (std::size_t i = 0; i < n; ++i) {
        const Entry x = begin[i] + shift;
        lines.line(p, entry_key(x) + high, entry_count(x));
      }
      begin += n;
      out.commit(p);
    }
  }
  template <class Count>
  void counted(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
               std::size_t words) {
    each_marked(lo, marks, words, [counts](std::size_t k) -> std::uint64_t { return counts[k]; });
  }
  void once(std::uint64_t lo, const std::uint64_t* marks, std::size_t words) {
    each_marked(lo, marks, words, [](std::size_t) -> std::uint64_t { return 1; });
  }
  // The line of each key marked in marks[0, words) from `lo` on, reached count_of(place) times.
  template <class CountOf>
  void each_marked(std::uint64_t lo, const std::uint64_t* marks, std::size_t words,
                   CountOf count_of) {
    with_lines([&](auto& lines) { marked_with(lines, lo, marks, words, count_of); });
  }
  template <class Lines, class CountOf>
  void marked_with(Lines& lines, std::uint64_t lo, const std::uint64_t* marks, std::size_t words,
                   CountOf count_of) {
    const MarkPlaces read = mark_places_of_path();
    std::uint8_t places[kPlacesRoom];
    for (std::size_t first = 0; first < words; first += kPlacesWords) {
      const std::size_t n = read(marks + first, std::min(kPlacesWords, words - first), places);
      char* p = out.room(n * kExactLineRoom);
      for (std::size_t at = 0; at < n; ++at) {
        const std::size_t k = 64 * first + places[at];
        lines.line(p, lo + k, count_of(k));
      }
      out.commit(p);
    }
  }
};
}  // namespace

std::size_t report_job_bytes(std::size_t entries, bool wide_counts, std::size_t sum_width) {
  // The lines, the room the last stretch asks for beyond them, and the reference count.
  if (sum_width > 0) {
    const std::size_t line = (wide_counts ? 20 : 10) + 1 + sum_width + 1;
    return entries * line + kStretch * (kExactLineRoom + kIntRoom) + kExactLineRoom + kIntRoom;
  }
  const std::size_t room = wide_counts ? kWideLineRoom : kLineRoom;
  return entries * (room - kIntRoom) + kStretch * room + kBlockLinesRoom + room;
}

std::size_t true_sum_width(const Input& input) {
  const TrueBounds bounds = true_bounds(input);
  char text[24];
  return static_cast<std::size_t>(
      std::max(std::to_chars(text, text + sizeof text, bounds.least).ptr - text,
               std::to_chars(text, text + sizeof text, bounds.greatest).ptr - text));
}

namespace {

// The report's job `job` where counts take more than a word: a line each as count_of's, of
// which there are far fewer than the entries of a walk.
void format_big(const DenseTable& M, std::size_t job, Chunk& out) {
  const std::size_t words = M.words();
  const std::int64_t base = M.key_base();
  // "count sum\n" or "sum ".
  const std::size_t room = most_decimal_digits(words) + 23;
  if (job < M.count()) {
    M.each_in(job, [&](std::uint64_t key, const std::uint64_t* count) {
      char* p = write_decimal(out.room(room), count, words);
      *p++ = ' ';
      p = write_sum(p, base + static_cast<std::int64_t>(key));
      *p++ = '\n';
      out.commit(p);
    });
    return;
  }
  const std::size_t range = job - M.count();
  const std::uint64_t* reference = M.reference_words();
  if (range == 0) {
    char* p = write_decimal(out.room(room), reference, words);
    *p++ = '\n';
    out.commit(p);
  }
  M.each_in(range, [&](std::uint64_t key, const std::uint64_t* count) {
    if (!std::equal(count, count + words, reference)) return;
    char* p = out.room(room);
    p = write_sum(p, base + static_cast<std::int64_t>(key));
    *p++ = ' ';
    out.commit(p);
  });
}

}  // namespace

template <class Source>
void Report<Source>::format(std::size_t job, int walk, Chunk& out) const {
  if constexpr (std::is_same_v<Source, DenseTable>) {
    if (M_.words() > 1) return format_big(M_, job, out);
  }
  const bool histogram = job < M_.count();
  const std::size_t range = histogram ? job : job - M_.count();
  const std::uint64_t reference = M_.reference_count();
  if (!histogram && range == 0) {
    char* p = write_count(out.room(kWideLineRoom), reference);
    *p++ = '\n';
    out.commit(p);
  }
  if (exact_) {
    ExactTake take{out, M_.key_base(), !histogram, reference};
    return M_.walk(range, walk, take);
  }
  if (histogram) {
    // Where the walk tallies, the lines are written from its counters and marks.
    HistogramTake take{out};
    return M_.walk(range, walk, take);
  }
  MatchingTake take{out, reference};
  M_.walk(range, walk, take);
}

template class Report<Ranges>;
template class Report<WideTable>;
template class Report<DenseTable>;

}  // namespace subset_sums
