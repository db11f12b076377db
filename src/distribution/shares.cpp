// The summary's and the bins' shares of the walk, and how they are put together.
#include "shares.hpp"

#include <algorithm>
#include <bit>
#include <mutex>
#include <type_traits>

#include "big_moments.hpp"
#include "range_loop.hpp"

namespace subset_sums {
namespace {

using range_loop::for_each_item;
using range_loop::for_each_range;

// The summary of the stretches a walk hands out into a range's part. A stretch is added up in
// locals: the walks hand out most sums in large tallies, and the part in memory would be read
// and written at every one of them.
class SummaryTake {
 public:
  SummaryTake(SummaryShare& part, std::uint64_t reference) : part_(part), reference_(reference) {}

  // A list of entries is added up key by key into the moments, the fewest operations an entry:
  // its sums are counted as the list's length, the moments taken of the keys themselves, no
  // place or total kept ("n = 29 powers --summary, 1 core": as a stretch of places, with the
  // distinct sums and the total counted at every entry, it took a third longer). The moments of
  // keys past 32 bits (true sums) are not used: those come from the values.
  void entries(const Entry* begin, const Entry* end, Entry shift, std::uint64_t high) {
    if (begin == end) return;
    std::uint64_t matching = 0, most = part_.mode_count, mode = 0;
    Moments moments;
    for (const Entry* e = begin; e != end; ++e) {
      const Entry x = *e + shift;
      const std::uint32_t count = entry_count(x);
      matching += count == reference_ ? 1 : 0;
      if (count > most) [[unlikely]] {
        most = count;
        mode = entry_key(x) + high;
      }
      moments.add(entry_key(x), count);
    }
    if (part_.distinct == 0) part_.first = entry_key(*begin + shift) + high;
    part_.last = entry_key(*(end - 1) + shift) + high;
    part_.distinct += static_cast<std::uint64_t>(end - begin);
    part_.matching += matching;
    if (most > part_.mode_count) {
      part_.mode_count = most;
      part_.mode = mode;
    }
    part_.moments += moments;
  }

  template <class Count>
  void counted(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
               std::size_t words) {
    // Byte counts over fewer than 2^16 places keep their sums within a word: 2^16 places of
    // count 255 times a place squared stay below 2^56. Wider counts, or more places, take two.
    if constexpr (sizeof(Count) == 1) {
      if (words <= (std::size_t{1} << 16) / 64) {
        return add_up<std::uint64_t>(lo, marks, counts, words);
      }
    }
    add_up<U128>(lo, marks, counts, words);
  }

 private:
  template <class Sum, class Count>
  void add_up(std::uint64_t lo, const std::uint64_t* marks, const Count* counts,
              std::size_t words) {
    std::size_t first_word = 0;
    while (first_word < words && marks[first_word] == 0) ++first_word;
    if (first_word == words) return;
    std::size_t last_word = words - 1;
    while (marks[last_word] == 0) --last_word;
    // In scalars of their own, which the compiler keeps in registers: a struct of them was
    // written back at every mark ("n = 29 random --summary, 1 core").
    std::uint64_t distinct = 0, matching = 0, total = 0, most = part_.mode_count, mode = 0;
    bool new_mode = false;
    Sum places{}, squares{};
    for (std::size_t word = first_word; word <= last_word; ++word) {
      for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
        const std::uint64_t place = 64 * word + static_cast<std::uint64_t>(std::countr_zero(bits));
        const Count count = counts[place];
        ++distinct;
        total += count;
        matching += count == reference_ ? 1 : 0;
        if (count > most) [[unlikely]] {
          most = count;
          mode = place;
          new_mode = true;
        }
        if constexpr (std::is_same_v<Sum, std::uint64_t>) {
          places += count * place;
          squares += count * place * place;
        } else if constexpr (sizeof(Count) <= 4) {
          // A place below 2^16 and a count below 2^32: their product is a word's.
          places += U128(std::uint64_t{count} * place);
          squares += U128::product(count, place * place);
        } else {
          places += U128::product(count, place);
          squares += U128::product(count, place * place);
        }
      }
    }
    if (part_.distinct == 0)
      part_.first =
          lo + 64 * first_word + static_cast<std::uint64_t>(std::countr_zero(marks[first_word]));
    part_.last =
        lo + 64 * last_word + 63 - static_cast<std::uint64_t>(std::countl_zero(marks[last_word]));
    part_.distinct += distinct;
    part_.matching += matching;
    if (new_mode) {
      part_.mode_count = most;
      part_.mode = lo + mode;
    }
    part_.moments.add_from(lo, total, U128(places), U128(squares));
  }

  SummaryShare& part_;
  std::uint64_t reference_;
};

}  // namespace

// The mean and the deviation of the true sums, from the values alone: each value is in half the
// subsets, whatever the others are, so the mean is half the values' sum and the variance a
// quarter of the sum of their squares. Both correctly rounded: half a double is exact, and the
// root is that of 4 times the squares over 2^2 subsets.
void exact_moments(const Input& input, Summary& s) {
  std::int64_t sum = 0;  // at most 2^31 values of magnitude 2^31
  U128 squares;          // below 2^93
  for (std::int32_t i = 1; i <= input.n; ++i) {
    const std::int32_t v = input.A[static_cast<std::size_t>(i)];
    sum += v;
    const std::uint64_t m = magnitude_of(v);
    squares += U128(m * m);
  }
  s.mean = static_cast<double>(sum) / 2;
  BigMoments moments;
  const std::uint64_t limbs[2] = {squares.low(), squares.high()};
  moments.squares = Natural(limbs, 2);
  s.deviation = moments.deviation(2);
}

SummaryShare summarize_ranges(Engine& engine, std::size_t first, std::size_t last,
                              const Check& check) {
  std::vector<SummaryShare> parts(last - first);  // part i is range first + i's job's alone
  for_each_range(
      engine,
      [&](auto& M, std::size_t range, int walk) {
        SummaryTake take(parts[range - first], M.reference_count());
        M.walk(range, walk, take);
      },
      check, 0, 1, first, last);
  SummaryShare share;
  for (const SummaryShare& part : parts) combine(share, part);
  return share;
}

void combine(SummaryShare& into, const SummaryShare& next) {
  if (next.distinct == 0) return;
  if (into.distinct == 0) into.first = next.first;
  into.last = next.last;
  into.distinct += next.distinct;
  into.matching += next.matching;
  // Ties go to the least sum: the first share that has the count.
  if (next.mode_count > into.mode_count) {
    into.mode_count = next.mode_count;
    into.mode = next.mode;
  }
  into.moments += next.moments;
}

Summary summary_of(const Input& input, Engine& engine, const SummaryShare& whole) {
  std::uint64_t reference = 0;
  std::int64_t base = 0;
  engine.with_source([&](auto& M) {
    reference = M.reference_count();
    base = M.key_base();
  });
  const auto sum_at = [base](std::uint64_t key) { return base + static_cast<std::int64_t>(key); };
  Summary summary;
  summary.values = input.n;
  summary.subsets = std::uint64_t{1} << input.n;
  summary.reference = reference;
  summary.distinct = whole.distinct;
  summary.matching = whole.matching;
  summary.least = sum_at(whole.first);
  summary.greatest = sum_at(whole.last);
  summary.mode = sum_at(whole.mode);
  summary.mode_count = whole.mode_count;
  summary.mean = whole.moments.mean(input.n);
  summary.deviation = whole.moments.deviation(input.n);
  if (input.exact) exact_moments(input, summary);
  return summary;
}

Bins empty_bins(Engine& engine, std::uint32_t k) {
  engine.wait_built();
  std::uint64_t least = 0;
  std::uint64_t greatest = 0;
  std::int64_t base = 0;
  engine.with_source([&](auto& M) {
    least = M.least_key();
    greatest = M.greatest_key();
    base = M.key_base();
  });
  Bins made;
  const std::uint64_t span = greatest - least + 1;
  const std::uint64_t wanted = std::clamp<std::uint64_t>(k, 1, kMostBins);
  made.width = (span + wanted - 1) / wanted;
  const std::size_t count = static_cast<std::size_t>((span + made.width - 1) / made.width);
  made.low.resize(count);
  made.high.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t low = least + i * made.width;
    made.low[i] = base + static_cast<std::int64_t>(low);
    made.high[i] = base + static_cast<std::int64_t>(std::min(low + made.width - 1, greatest));
  }
  made.counts.assign(count, 0);
  return made;
}

void add_run_bins(Engine& engine, Bins& bins, std::size_t first, std::size_t last,
                  const Check& check) {
  Ranges& runs = *engine.runs();
  runs.count_bins();
  const std::size_t count = bins.counts.size();
  const std::uint64_t least = runs.least_key();
  const std::uint64_t past = runs.greatest_key() + 1;
  std::vector<std::uint64_t> edges(count + 1);
  for (std::size_t i = 0; i <= count; ++i) edges[i] = std::min(least + i * bins.width, past);
  const std::size_t share = last - first;
  const std::size_t items = std::min<std::size_t>(share, 64 * engine.walks());
  std::mutex mutex;  // guards bins.counts
  for_each_item(
      engine.pool(), items,
      [&](std::size_t item) {
        std::vector<std::uint64_t> part(count, 0);
        runs.add_bins(first + share * item / items, first + share * (item + 1) / items, edges,
                      part.data());
        const std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < count; ++i) bins.counts[i] += part[i];
      },
      check);
}

}  // namespace subset_sums
