// Decimal text of big counts: the number is divided by 10^19 again and again, each remainder
// giving 19 digits from the lowest, until what is left fits one word and is written first.
#include "decimal.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "format.hpp"
#include "u128.hpp"

namespace subset_sums {
namespace {

// The largest power of ten in a word. Its top bit is set, which the division below needs.
constexpr std::uint64_t kChunk = 10000000000000000000ULL;
constexpr int kChunkDigits = 19;

// floor((2^128 - 1) / d) - 2^64 for a d with its top bit set, worked out bit by bit at compile
// time: the reciprocal that turns a division by d into multiplications.
constexpr std::uint64_t reciprocal(std::uint64_t d) {
  std::uint64_t rest = 0, quotient = 0;
  for (int i = 0; i < 128; ++i) {
    const bool carried = (rest >> 63) != 0;
    rest = (rest << 1) | 1;
    quotient <<= 1;
    if (carried || rest >= d) {
      rest -= d;
      quotient |= 1;
    }
  }
  return quotient;  // the 2^64 bit drops out of the word
}
constexpr std::uint64_t kChunkReciprocal = reciprocal(kChunk);

// (high * 2^64 + low) / 10^19 for high < 10^19, the remainder left in `high`: the estimate
// from the reciprocal is at most one short or over (Moller and Granlund, "Improved division by
// invariant integers"), with no division instruction at all. The first correction, about as
// often taken as not, is made without a branch; the second is rare.
inline std::uint64_t divide_step(std::uint64_t& high, std::uint64_t low) {
  const U128 p = U128::product(kChunkReciprocal, high);
  const std::uint64_t q_low = p.low() + low;
  std::uint64_t q = p.high() + high + 1 + (q_low < low ? 1 : 0);
  std::uint64_t rest = low - q * kChunk;
  const std::uint64_t over = 0 - static_cast<std::uint64_t>(rest > q_low);
  q += over;
  rest += over & kChunk;
  if (rest >= kChunk) [[unlikely]] {
    ++q;
    rest -= kChunk;
  }
  high = rest;
  return q;
}

// Writes `value` < 10^19 as exactly 19 digits, zeros in front, at `p`: three digits, then two
// blocks of eight done in one word each.
inline void write_chunk(char* p, std::uint64_t value) {
  const auto top = static_cast<std::uint32_t>(value / 10000000000000000ULL);
  const std::uint64_t rest = value % 10000000000000000ULL;
  p[0] = static_cast<char>('0' + top / 100);
  std::memcpy(p + 1, detail::kDigitPairs.text + 2 * (top % 100), 2);
  detail::store_low_first(p + 3,
                          detail::eight_digit_text(static_cast<std::uint32_t>(rest / 100000000)));
  detail::store_low_first(p + 11,
                          detail::eight_digit_text(static_cast<std::uint32_t>(rest % 100000000)));
}

// Numbers up to this many words are divided on the stack; longer ones in a copy on the heap.
constexpr std::size_t kStackWords = 64;

// Divides the `words` words of `left` by 10^19 `Passes` times over, in one sweep from the top,
// and appends the remainders to `chunks`, lowest first; returns the words left. Each word goes
// through every division in turn, so that their chains of remainders, each waiting on its own
// last step only, overlap. The number must be at least 10^(19 Passes), so that each remainder
// has more digits above it.
template <std::size_t Passes>
std::size_t sweep(std::uint64_t* left, std::size_t words, std::uint64_t*& chunks) {
  std::array<std::uint64_t, Passes> rests{};
  for (std::size_t i = words; i-- > 0;) {
    std::uint64_t word = left[i];
    for (std::uint64_t& rest : rests) word = divide_step(rest, word);
    left[i] = word;
  }
  for (const std::uint64_t rest : rests) *chunks++ = rest;
  while (left[words - 1] == 0) --words;
  return words;
}

// A sweep of as many divisions as the number is sure to take, up to Passes: a number of `words`
// words is at least 2^(64 (words - 1)) > 10^(19 (words - 1)).
template <std::size_t Passes>
std::size_t sweep_at_most(std::uint64_t* left, std::size_t words, std::uint64_t*& chunks) {
  if constexpr (Passes > 1) {
    if (words - 1 < Passes) return sweep_at_most<Passes - 1>(left, words, chunks);
  }
  return sweep<Passes>(left, words, chunks);
}

// At most this many divisions share a sweep: four chains overlap well, more run out of registers.
constexpr std::size_t kPasses = 4;

// The most chunks a number of `words` words has below its top part: fewer than
// 64 words / log2(10^19), which is 1.014 words.
constexpr std::size_t most_chunks(std::size_t words) { return words + words / 32 + 1; }

// `left` has room for the words, `chunks` for most_chunks(words). The remainders are kept as
// numbers until the top part is written, then written after it, each straight to its place.
char* write_words(char* out, const std::uint64_t* limbs, std::size_t words, std::uint64_t* left,
                  std::uint64_t* chunks) {
  std::memcpy(left, limbs, words * sizeof(std::uint64_t));
  std::uint64_t* taken = chunks;
  while (words > 1) words = sweep_at_most<kPasses>(left, words, taken);
  // A number of two words or more is at least 2^64, so what is left of it is not 0.
  char* p = std::to_chars(out, out + 20, left[0]).ptr;
  while (taken != chunks) {
    write_chunk(p, *--taken);
    p += kChunkDigits;
  }
  return p;
}

}  // namespace

char* write_decimal(char* out, const std::uint64_t* limbs, std::size_t words) {
  while (words > 0 && limbs[words - 1] == 0) --words;
  if (words == 0) {
    *out = '0';
    return out + 1;
  }
  if (words == 1) return std::to_chars(out, out + 20, limbs[0]).ptr;
  if (words <= kStackWords) {
    std::array<std::uint64_t, kStackWords> left;
    std::array<std::uint64_t, most_chunks(kStackWords)> chunks;
    return write_words(out, limbs, words, left.data(), chunks.data());
  }
  std::vector<std::uint64_t> scratch(words + most_chunks(words));
  return write_words(out, limbs, words, scratch.data(), scratch.data() + words);
}

}  // namespace subset_sums
