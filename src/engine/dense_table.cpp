// Building the dense histogram value by value, on the pool's threads.
#include "dense_table.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <limits>
#include <vector>

namespace subset_sums {
namespace {

// How the values are taken: the magnitude repeated most (`times` of `first`, where any repeats),
// whose counts are the binomial coefficients and are written at once, then the magnitudes of
// the other values other than 0, least first: the span doubled by each is then the least it can
// be, the sum of the magnitudes before it.
struct Passes {
  std::uint64_t first = 0;
  std::uint64_t times = 0;
  std::vector<std::uint64_t> rest;
};
Passes passes_of(const Input& input) {
  Passes p;
  for (std::int32_t i = 1; i <= input.n; ++i) {
    const std::int64_t v = input.A[static_cast<std::size_t>(i)];
    if (v != 0) p.rest.push_back(static_cast<std::uint64_t>(v < 0 ? -v : v));
  }
  std::sort(p.rest.begin(), p.rest.end());
  std::size_t best = 0;
  for (std::size_t i = 0, j = 0; i < p.rest.size(); i = j) {
    while (j < p.rest.size() && p.rest[j] == p.rest[i]) ++j;
    if (j - i > 1 && j - i > p.times) {
      p.times = j - i;
      p.first = p.rest[i];
      best = i;
    }
  }
  p.rest.erase(p.rest.begin() + static_cast<std::ptrdiff_t>(best),
               p.rest.begin() + static_cast<std::ptrdiff_t>(best + p.times));
  return p;
}

// The words of a count once `values` values are taken: 2^values subsets at most, values + 1 bits.
std::size_t words_for(std::uint64_t values) { return static_cast<std::size_t>(values / 64 + 1); }

// The offsets a span's lower half holds: 0 to (span - 1) / 2.
std::uint64_t half_of(std::uint64_t span) { return (span + 1) / 2; }

// Values taken a sweep: the counts are read and written once for every two, each the sum of
// four shifted copies. One a sweep moved twice the bytes and waited twice as often for the
// threads; three or four, whose eight or sixteen copies are added in every word, were slower on
// every core count ("1..1000 --summary": 15 cores 0.47 s, against 0.64 s and 0.71 s; one core
// 1.19 s, against 1.82 s and 3.14 s).
constexpr std::size_t kValuesPerSweep = 2;

// out[i] = the sum of in[i - shifts[t]] for t < T, counts of `words` words added with carries,
// for i in [begin, end), every i - shifts[t] at least 0.
template <int T>
void add_terms(const std::uint64_t* __restrict in, std::uint64_t* __restrict out,
               std::uint64_t begin, std::uint64_t end, const std::uint64_t* shifts,
               std::size_t words) {
  if (words == 1) {
    for (std::uint64_t i = begin; i < end; ++i) {
      std::uint64_t sum = 0;
      for (int t = 0; t < T; ++t) sum += in[i - shifts[t]];
      out[i] = sum;
    }
    return;
  }
  for (std::uint64_t i = begin; i < end; ++i) {
    const std::uint64_t* x[T];
    for (int t = 0; t < T; ++t) x[t] = in + (i - shifts[t]) * words;
    std::uint64_t* z = out + i * words;
#if defined(__SIZEOF_INT128__)
    // The compiler's add-with-carry: the words and the carry fit in 128 bits.
    unsigned __int128 acc = 0;
    for (std::size_t j = 0; j < words; ++j) {
      for (int t = 0; t < T; ++t) acc += x[t][j];
      z[j] = static_cast<std::uint64_t>(acc);
      acc >>= 64;
    }
#else
    std::uint64_t carry = 0;  // at most T - 1
    for (std::size_t j = 0; j < words; ++j) {
      std::uint64_t sum = carry;
      carry = 0;
      for (int t = 0; t < T; ++t) {
        sum += x[t][j];
        carry += sum < x[t][j] ? 1 : 0;
      }
      z[j] = sum;
    }
#endif
  }
}

// add_first[r] adds the first r + 1 terms.
template <std::size_t... R>
constexpr auto adders(std::index_sequence<R...>) {
  return std::array{&add_terms<static_cast<int>(R) + 1>...};
}
constexpr auto add_first = adders(std::make_index_sequence<std::size_t{1} << kValuesPerSweep>());

// out[i] = the sum of in[i - shifts[t]] over the `terms` shifts (ascending, the first 0) that
// reach no further back than 0, for i in [begin, end).
void add_shifted(const std::uint64_t* in, std::uint64_t* out, std::uint64_t begin,
                 std::uint64_t end, const std::uint64_t* shifts, int terms, std::size_t words) {
  for (int r = 0; r < terms; ++r) {
    const std::uint64_t lo = std::max(begin, shifts[r]);
    const std::uint64_t hi = r + 1 < terms ? std::min(end, shifts[r + 1]) : end;
    if (lo >= hi) continue;
    add_first[r](in, out, lo, hi, shifts, words);
  }
}

// Counts of `from` words copied into counts of `to` words (to >= from) multiplied by 2^bits, for
// the counts [begin, end): the count fits, so what is shifted out of the top is 0.
void widen_shifted(const std::uint64_t* __restrict in, std::uint64_t* __restrict out,
                   std::uint64_t begin, std::uint64_t end, std::size_t from, std::size_t to,
                   std::uint64_t bits) {
  const std::size_t skip = static_cast<std::size_t>(std::min<std::uint64_t>(bits / 64, to));
  const unsigned r = static_cast<unsigned>(bits % 64);
  for (std::uint64_t i = begin; i < end; ++i) {
    const std::uint64_t* x = in + i * from;
    std::uint64_t* z = out + i * to;
    std::fill(z, z + skip, std::uint64_t{0});
    for (std::size_t j = skip; j < to; ++j) {
      const std::size_t k = j - skip;
      const std::uint64_t low = k < from ? x[k] << r : 0;
      const std::uint64_t high = r != 0 && k >= 1 && k - 1 < from ? x[k - 1] >> (64 - r) : 0;
      z[j] = low | high;
    }
  }
}

// to = from * times / by, counts of `words` words where the quotient fits and the division is
// exact; the product may be a word longer, and is worked out in `wider`.
void multiply_divide(const std::uint64_t* from, std::uint64_t* to, std::size_t words,
                     std::uint64_t times, std::uint64_t by, std::vector<std::uint32_t>& wider) {
  // By 32-bit halves, so that every step fits a word: times and by are below 2^31.
  wider.assign(2 * words + 2, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 2 * words; ++i) {
    const std::uint64_t half = (from[i / 2] >> (32 * (i % 2))) & 0xFFFFFFFFu;
    const std::uint64_t product = half * times + carry;
    wider[i] = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  wider[2 * words] = static_cast<std::uint32_t>(carry);
  std::uint64_t rest = 0;
  for (std::size_t i = 2 * words + 1; i-- > 0;) {
    const std::uint64_t part = (rest << 32) | wider[i];
    wider[i] = static_cast<std::uint32_t>(part / by);
    rest = part % by;
  }
  for (std::size_t i = 0; i < words; ++i)
    to[i] = std::uint64_t{wider[2 * i]} | (std::uint64_t{wider[2 * i + 1]} << 32);
}

}  // namespace

DenseSize dense_size(const Input& input) {
  DenseSize size;
  const TrueBounds bounds = true_bounds(input);
  size.least = bounds.least;
  size.span = static_cast<std::uint64_t>(bounds.greatest - bounds.least) + 1;
  size.fits = size.span <= kKeyEnd;
  size.words = words_for(static_cast<std::uint64_t>(input.n));
  const double half = static_cast<double>(half_of(size.span));
  size.bytes = 2 * half * static_cast<double>(size.words) * 8;
  if (!size.fits) return size;
  // Each value but the repeated ones adds a pass over the lower half of the span so far, at the
  // words so far.
  const Passes passes = passes_of(input);
  std::uint64_t span = 1 + passes.first * passes.times;
  std::uint64_t taken = passes.times;
  size.work += static_cast<double>(half_of(span)) * static_cast<double>(words_for(taken));
  for (const std::uint64_t m : passes.rest) {
    span += m;
    size.work += static_cast<double>(half_of(span)) * static_cast<double>(words_for(++taken));
  }
  if (taken < static_cast<std::uint64_t>(input.n)) size.work += half * static_cast<double>(size.words);
  return size;
}

DenseTable::DenseTable(const Input& input, const DenseSize& size, Pool& pool,
                       std::size_t smallest_part, const std::function<void()>& between)
    : words_(size.words), span_(size.span) {
  const std::uint64_t half = half_of(span_);
  const std::size_t room = static_cast<std::size_t>(half) * words_;
  counts_.reset(new std::uint64_t[room]);
  std::unique_ptr<std::uint64_t[]> other(new std::uint64_t[room]);
  std::uint64_t* in = counts_.get();
  std::uint64_t* out = other.get();

  // Runs part(begin, end) over [0, entries) of counts of `words` words, cut for the threads.
  const auto in_parts = [&pool, smallest_part](std::uint64_t entries, std::size_t words,
                                               const auto& part) {
    const std::uint64_t least = std::max<std::uint64_t>(smallest_part / words, 1);
    const std::size_t parts = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        entries / least, 1, std::uint64_t{1} << 16));
    if (parts == 1) return part(std::uint64_t{0}, entries);
    pool.parallel_for(parts, [&](std::size_t p) {
      part(entries * p / parts, entries * (p + 1) / parts);
    });
  };

  // The empty subset, then the magnitude repeated most: C(times, j) subsets of its copies reach
  // offset j * first, each worked out from the one before.
  const Passes passes = passes_of(input);
  std::uint64_t span = 1 + passes.first * passes.times;
  std::uint64_t taken = passes.times;
  std::size_t words = words_for(taken);
  std::fill(in, in + half_of(span) * words, std::uint64_t{0});
  in[0] = 1;
  std::vector<std::uint32_t> scratch;
  for (std::uint64_t j = 0; j < passes.times && passes.first * (j + 1) < half_of(span); ++j) {
    multiply_divide(in + passes.first * j * words, in + passes.first * (j + 1) * words, words,
                    passes.times - j, j + 1, scratch);
  }
  // kValuesPerSweep values a sweep, where there are that many: the counts are read and written
  // once for all of them, each count the sum of its copies shifted by every subset of theirs.
  for (std::size_t k = 0; k < passes.rest.size();) {
    if (between) between();
    const std::size_t group = std::min(kValuesPerSweep, passes.rest.size() - k);
    // The sums of the subsets of the group, ascending, the slots past them the greatest word.
    std::array<std::uint64_t, std::size_t{1} << kValuesPerSweep> shifts;
    shifts.fill(~std::uint64_t{0});
    shifts[0] = 0;
    std::size_t terms = 1;
    for (std::size_t v = 0; v < group; ++v, terms *= 2)
      for (std::size_t t = 0; t < terms; ++t) shifts[terms + t] = shifts[t] + passes.rest[k + v];
    std::sort(shifts.begin(), shifts.end());
    const std::uint64_t added = shifts[terms - 1];
    taken += group;
    const std::size_t wider = words_for(taken);
    const std::uint64_t held = half_of(span);
    if (wider != words) {
      in_parts(held, wider, [&](std::uint64_t from, std::uint64_t to) {
        widen_shifted(in, out, from, to, words, wider, 0);
      });
      std::swap(in, out);
      words = wider;
    }
    const std::uint64_t grown = half_of(span + added);
    // The lower half grows into what was the upper half's mirror image, and past the old span
    // into sums not reached yet.
    for (std::uint64_t i = held; i < grown; ++i) {
      std::uint64_t* to = in + i * words;
      if (i < span) {
        std::copy(in + (span - 1 - i) * words, in + (span - i) * words, to);
      } else {
        std::fill(to, to + words, std::uint64_t{0});
      }
    }
    in_parts(grown, words, [&](std::uint64_t from, std::uint64_t to) {
      add_shifted(in, out, from, to, shifts.data(), static_cast<int>(terms), words);
    });
    std::swap(in, out);
    span += added;
    k += group;
  }
  const std::uint64_t zeros = static_cast<std::uint64_t>(input.n) - taken;
  if (zeros > 0 || words != words_) {
    if (between) between();
    in_parts(half, words_, [&](std::uint64_t b, std::uint64_t e) {
      widen_shifted(in, out, b, e, words, words_, zeros);
    });
    std::swap(in, out);
  }
  if (in != counts_.get()) counts_.swap(other);
  other.reset();

  // Where the keys start: the least true sum's key, and past 2^32 they wrap to 0. True sums are
  // keyed by their offsets.
  least_key_ = input.exact ? 0 : static_cast<std::uint32_t>(size.least) ^ 0x80000000u;
  if (input.exact) key_base_ = size.least;
  if (least_key_ + span_ > kKeyEnd) {
    start_ = kKeyEnd - least_key_;
    low_end_ = span_ - start_;
  } else {
    low_end_ = span_;
  }
  for (std::uint64_t i = 0; i < half; ++i) {
    if (!is_zero(counts_.get() + i * words_)) distinct_ += i == span_ - 1 - i ? 1 : 2;
  }
  while (is_zero(count_at(first_))) ++first_;
  last_ = span_ - 1;
  while (is_zero(count_at(last_))) --last_;
}

void DenseTable::cut(std::size_t range_sums, std::size_t walks) {
  // No more ranges than distinct sums: a span much wider than its sums (a few values forced into
  // this form, far apart) cut into ranges of a few keys would make millions of jobs, nearly all
  // of them empty.
  ranges_ = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(span_ / std::max<std::size_t>(range_sums, 1), 1,
                                std::min<std::uint64_t>(std::uint64_t{1} << 24, distinct_)));
  walks_.resize(std::max<std::size_t>(walks, 1));
}

}  // namespace subset_sums
