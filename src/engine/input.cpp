// Reading the count and the values, the way the standard extraction reads them.
#include "input.hpp"

#include <cstring>

namespace subset_sums {
ReadError::ReadError(int error) : std::runtime_error(std::strerror(error)) {}

namespace {

enum class Token { number, end_of_input, not_a_number, out_of_range };

// Reads one integer into `target`, which keeps its value at end of input, as the extraction does.
Token read_one(std::istream& in, std::int32_t& target) {
  // Skipping the whitespace first tells end of input from a token that is not a number; the
  // extraction would skip the same characters.
  in >> std::ws;
  if (in.peek() == std::istream::traits_type::eof()) {
    in.setstate(std::ios::failbit);
    return Token::end_of_input;
  }
  in >> target;
  if (!in.fail()) return Token::number;
  // A failed conversion stores 0; an overflow stores the nearest bound.
  return target == 0 ? Token::not_a_number : Token::out_of_range;
}

// How a warning names the value that could not be read, and what becomes of the rest.
std::string value_at(std::int32_t index, std::int32_t count) {
  return "value " + std::to_string(index) + " of " + std::to_string(count);
}
std::string values_after(std::int32_t index, std::int32_t count) {
  return index < count ? " and the values after it as 0" : "";
}

// What is said of a count out of range, `got` being what was read.
// A count beyond the sum line's (`n`, 0 where it was out of the 32-bit range) is told what takes
// it.
std::string count_error(const std::string& got, std::int32_t n, bool sum_line) {
  if (!sum_line) return "the count must be between 0 and 2147483647, got " + got;
  // A count the options without the sum line take.
  if (n > kMaxCount)
    return "the count must be between 0 and " + std::to_string(kMaxCount) +
           " with the sum line, got " + got + "; --no-sum-line, --summary and --bins take more";
  return "the count must be between 0 and " + std::to_string(kMaxCount) + ", got " + got;
}

ReadResult read_values(std::istream& in, bool sum_line) {
  ReadResult result;
  Input& input = result.input;

  switch (read_one(in, input.n)) {
    case Token::number:
      break;
    case Token::end_of_input:
      result.warning = "no count in the input; it counts as 0";
      return result;
    case Token::not_a_number:
      result.warning = "the count is not a number; it counts as 0";
      return result;
    case Token::out_of_range:
      // Stored as a bound, which is not what was typed.
      result.error = count_error("one outside the 32-bit range", sum_line ? 0 : input.n, sum_line);
      return result;
  }
  if (input.n < 0 || (sum_line && input.n > kMaxCount)) {
    result.error = count_error(std::to_string(input.n), input.n, sum_line);
    return result;
  }

  const std::int32_t count = input.n;
  // Missing values count as 0: however the reading ends, A holds all n.
  struct Fill {
    Input& input;
    ~Fill() { input.A.resize(static_cast<std::size_t>(input.n) + 1, 0); }
  } fill{input};
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::int32_t index = static_cast<std::int32_t>(i);
    input.A.push_back(0);
    switch (read_one(in, input.A.back())) {
      case Token::number:
        continue;
      case Token::end_of_input:
        result.warning = "input ended after " + std::to_string(index - 1) + " of " +
                         std::to_string(count) + " values; the missing values count as 0";
        return result;
      case Token::not_a_number:
        result.warning = value_at(index, count) + " is not a number; it counts as 0" +
                         values_after(index, count);
        return result;
      case Token::out_of_range:
        result.warning = value_at(index, count) + " is out of the 32-bit range; it counts as " +
                         std::to_string(input.A[index]) + values_after(index, count);
        return result;
    }
  }
  return result;
}

}  // namespace

ReadResult read_input(std::istream& in, bool sum_line) {
  ReadResult result;
  // A read that fails is no end of input: the values were never read.
  const std::ios::iostate exceptions = in.exceptions();
  in.exceptions(std::ios::badbit);
  try {
    result = read_values(in, sum_line);
  } catch (const ReadError& e) {
    result = ReadResult{};
    result.error = std::string("read error: ") + e.what();
  }
  in.exceptions(exceptions);
  // What was read ahead goes back where it can, for the next reader of the same input. Past the
  // stream's own check: it skips a stream at its end, which is where the reads leave most. The
  // stream has a buffer: one without would have thrown on exceptions(badbit) above.
  in.rdbuf()->pubsync();
  return result;
}

}  // namespace subset_sums
