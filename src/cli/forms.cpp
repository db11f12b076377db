// The text of --summary and of --bins.
#include "forms.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "decimal.hpp"

namespace subset_sums {
namespace {

// Appends "name value\n".
template <class Value>
void put_line(std::string& text, const char* name, Value value) {
  char number[32];
  const auto end = std::to_chars(number, number + sizeof number, value).ptr;
  text.append(name).append(" ").append(number, end).append("\n");
}

// Appends "name count\n" for a count of any size: `words` where there are any, else `count`.
void put_count(std::string& text, const char* name, std::uint64_t count, const BigCount& words) {
  if (words.empty()) return put_line(text, name, count);
  std::string number(most_decimal_digits(words.size()), '\0');
  number.resize(static_cast<std::size_t>(write_decimal(number.data(), words.data(), words.size()) -
                                         number.data()));
  text.append(name).append(" ").append(number).append("\n");
}

}  // namespace

std::string summary_text(const Input& input, const Summary& s) {
  std::string text;
  put_line(text, "values", s.values);
  BigCount subsets;
  if (input.n >= 64) {
    subsets.assign(static_cast<std::size_t>(input.n) / 64 + 1, 0);
    subsets.back() = std::uint64_t{1} << (input.n % 64);
  }
  put_count(text, "subsets", s.subsets, subsets);
  put_line(text, "distinct", s.distinct);
  put_line(text, "least", s.least);
  put_line(text, "greatest", s.greatest);
  put_count(text, "reference", s.reference, s.big_reference);
  put_line(text, "matching", s.matching);
  put_line(text, "mode", s.mode);
  put_count(text, "mode-count", s.mode_count, s.big_mode_count);
  // The shortest text that reads back as the same double.
  put_line(text, "mean", s.mean);
  put_line(text, "deviation", s.deviation);
  return text;
}

void write_bins_text(const Bins& bins, Sink& out) {
  // "count low high\n", a line at most the count's digits + 1 + 20 + 1 + 20 + 1 characters,
  // written a block of lines at a time.
  const std::size_t words = bins.words;
  const std::size_t line = most_decimal_digits(words) + 43;
  const std::size_t block = std::max<std::size_t>((std::size_t{3} << 20) / line, 1);
  std::vector<char> text(block * line);
  for (std::size_t first = 0; first < bins.low.size(); first += block) {
    char* p = text.data();
    const std::size_t last = std::min(bins.low.size(), first + block);
    for (std::size_t i = first; i < last; ++i) {
      p = write_decimal(p, bins.counts.data() + i * words, words);
      *p++ = ' ';
      p = std::to_chars(p, p + 20, bins.low[i]).ptr;
      *p++ = ' ';
      p = std::to_chars(p, p + 20, bins.high[i]).ptr;
      *p++ = '\n';
    }
    out.write(text.data(), static_cast<std::size_t>(p - text.data()));
  }
}

}  // namespace subset_sums
