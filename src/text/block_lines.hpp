// The lines of ascending sums that share a block of a thousand (ascending.hpp), many at a time in
// vector registers: within a block every line has the same width and the same bytes but for its
// count and its sum's last three digits, so a stretch of lines is one permutation of those bytes
// and of the line's fixed ones. The vector paths of vector_path.hpp; the portable path writes
// them a line at a time (report.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ascending.hpp"
#include "entry.hpp"
#include "marks.hpp"

namespace subset_sums {

// The lines written: the histogram's "count sum\n", its counts from counters of a byte or of 32
// bits, or the matching sums' "sum " of sums reached once.
enum class BlockLines { kCounts8, kCounts32, kOnce };

// The marks of a tally read out a group of words at a time (mark_places), and the place of the
// next sum to be written: the cursor the lines' writers share. Each group is read out while the
// one before is written: the read-out stores its places a byte or a few at a time, and a load of
// many of them just after would wait for those stores to reach the cache.
class MarkedSums {
 public:
  MarkedSums(const std::uint64_t* marks, std::size_t words, std::uint64_t lo)
      : marks_(marks), words_(words), lo_(lo) {
    read_ahead(0);
  }
  MarkedSums(const MarkedSums&) = delete;
  MarkedSums& operator=(const MarkedSums&) = delete;

  // The group being written, marks[first, first + group_words()): its places, how many, and
  // the next of them to write, which the writers move on.
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t next = 0;
  const std::uint8_t* places = read_out_[0];

  // The key of places[i] is key() + places[i].
  std::uint32_t key() const { return static_cast<std::uint32_t>(lo_ + 64 * first); }
  std::size_t group_words() const { return std::min(kPlacesWords, words_ - first); }
  // Moves on to the next group of marks when this one is written; returns false at the end.
  bool more() {
    while (next == count) {
      if (!ahead_) return false;
      first = ahead_first_;
      count = ahead_count_;
      next = 0;
      places = read_out_[slot_];
      slot_ ^= 1;
      read_ahead(first + kPlacesWords);
    }
    return true;
  }

 private:
  void read_ahead(std::size_t at) {
    ahead_ = at < words_;
    if (!ahead_) return;
    ahead_first_ = at;
    std::uint8_t* const places = read_out_[slot_];
    ahead_count_ = read_(marks_ + at, std::min(kPlacesWords, words_ - at), places);
    // The eight past the last are 0, the place of the group's first key, which a writer may
    // read for the lanes past the group's end and not use.
    std::memset(places + ahead_count_, 0, 8);
  }

  MarkPlaces read_ = mark_places_of_path();
  const std::uint64_t* marks_;
  std::size_t words_;
  std::uint64_t lo_;  // the key of the first word's first place
  // Each group's places, and the 16 past them that the vector paths read (and do not use): the
  // group being written and the one after it, read out into read_out_[slot_].
  std::uint8_t read_out_[2][kPlacesRoom + 16] = {};
  int slot_ = 0;
  bool ahead_ = false;
  std::size_t ahead_first_ = 0;
  std::size_t ahead_count_ = 0;
};

// Room a caller must leave for a call of a BlockLinesWriter: a block's lines, at most a thousand
// of the widest, and the whole registers the vector paths store past them.
inline constexpr std::size_t kBlockLinesRoom = 1000 * 14 + 256;

// Writes at `p` the lines of the marked sums from the cursor on, each reached counts[k] times
// for the k-th key from `lo` (of the counters' type; once for kOnce), many at a time, for as long
// as their counts are below ten and they lie in `writer`'s block or the blocks after it whose
// lines are as wide, to which it moves `writer` on; moves `p` and the cursor on. Needs
// kBlockLinesRoom of room before `end`, and moves on to another block only where it has as much
// left.
using BlockLinesWriter = void (*)(char*& p, char* end, ThousandsWriter& writer, MarkedSums& sums,
                                  const void* counts);

// The writer of the vector path taken (vector_path()), or null on the portable path.
BlockLinesWriter block_lines_writer(BlockLines lines);

namespace detail {

// Moves `writer` on to the block of the sum of `key` (the key less 2^31), the line a stretch
// stopped at, where that sum is past the writer's block, the block's lines are as wide as those
// of the writer's and the room from `p` to `end` holds a block; returns false, the writer perhaps
// moved, otherwise: for a sum in the block (whose line is not written for its count), in no block
// or in a block of lines of another width, or too little room.
inline bool next_block(ThousandsWriter& writer, std::uint32_t key, const char* p, const char* end) {
  const std::int32_t sum = sum_of(key);
  const int head_size = writer.head_size();
  return end - p >= static_cast<std::ptrdiff_t>(kBlockLinesRoom) &&
         writer.block().place(sum) >= writer.block().size && writer.move_to(sum) &&
         writer.head_size() == head_size;
}

// The widest line.
inline constexpr int kMostLineWidth = 14;  // "1 -2147483648\n"

// Where each byte of a stretch of lines comes from: a line's own bytes from the word of four
// bytes built for it (its count's digit, then its sum's last three), the others from the block's
// line, built once a block. The place in its line's word of the byte at `offset` of a line
// `width` wide, or -1 for one of the block's bytes: the sum's last three digits come just before
// the line's last byte.
constexpr int own_byte(bool histogram, int width, int offset) {
  if (histogram && offset == 0) return 0;
  if (offset >= width - 4 && offset <= width - 2) return offset - (width - 4) + 1;
  return -1;
}

// The widths of the lines a block's head of `head_size` characters makes.
constexpr int line_width(bool histogram, int head_size) { return head_size + (histogram ? 6 : 4); }

// Where the block's line keeps the line's last byte (a line end or a space): the same place for
// every width, so that the line is built in a register from the head alone.
inline constexpr int kLastByte = 15;

// The place in the block's line of the byte at `offset` of a line `width` wide that is not its
// own.
constexpr int shared_byte(int width, int offset) {
  return offset == width - 1 ? kLastByte : offset;
}

// A vector path's writer of `lines`, among its three.
template <BlockLinesWriter Counts8, BlockLinesWriter Counts32, BlockLinesWriter Once>
BlockLinesWriter writer_of(BlockLines lines) {
  return lines == BlockLines::kCounts8 ? Counts8 : lines == BlockLines::kCounts32 ? Counts32 : Once;
}

}  // namespace detail
}  // namespace subset_sums
