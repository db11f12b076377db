// The Python module subset_sums: Python values into the core's input, its distribution out as
// numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cpus.hpp"
#include "distribution.hpp"
#include "input.hpp"
#include "tuning.hpp"

#ifndef SUBSET_SUMS_VERSION
#define SUBSET_SUMS_VERSION "unknown"
#endif

namespace py = pybind11;
namespace ss = subset_sums;

namespace {

// The name of `object`'s type, for messages.
std::string type_name(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// `object` as an integer where it is one to Python (an int, a numpy integer, anything with
// __index__): the value, or nothing with `overflow` set when it does not fit in 64 bits; a
// TypeError that says `what` must be an integer otherwise.
long long integer(py::handle object, const std::string& what, bool& overflow) {
  PyObject* index = PyNumber_Index(object.ptr());
  if (index == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(what + " must be an integer, got " + type_name(object));
  }
  const py::object owned = py::reinterpret_steal<py::object>(index);
  int wide = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index, &wide);
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  overflow = wide != 0;
  return value;
}

// `value` (the i-th of the values) in 32 bits, or a ValueError that names it.
std::int32_t value_in_range(long long value, bool overflow, std::size_t i) {
  constexpr auto least = std::numeric_limits<std::int32_t>::min();
  constexpr auto most = std::numeric_limits<std::int32_t>::max();
  if (!overflow && value >= least && value <= most) return static_cast<std::int32_t>(value);
  const std::string range = "outside the signed 32-bit range -2147483648 to 2147483647";
  throw py::value_error("values[" + std::to_string(i) + "]" +
                        (overflow ? " is " : " = " + std::to_string(value) + " is ") + range);
}

// No limit on the count but its type's: the memory budget says what a call can take.
constexpr std::int32_t kAnyCount = std::numeric_limits<std::int32_t>::max();

// Refuses `n` values where `most` are taken; `function` says which limit that is. `more` says
// that `n` is only as far as the values were read: the first past the limit.
void check_count(std::size_t n, std::int32_t most, const char* function, bool more = false) {
  if (n <= static_cast<std::size_t>(most)) return;
  std::string message = "values must hold at most " + std::to_string(most) + " numbers";
  if (most == ss::kMaxCount)
    message += " for " + std::string(function) + " (2^" + std::to_string(most) + " sums)";
  message += more ? ", got more than " + std::to_string(most) : ", got " + std::to_string(n);
  if (most == ss::kMaxCount) message += "; histogram, summary and bins take more";
  throw py::value_error(message);
}

// The values of a one-dimensional numpy array of integers of any width, their number checked
// before, read as T (int64 for signed dtypes, uint64 for unsigned ones, so that none wraps on the
// way).
template <typename T>
ss::Input from_array(const py::array& array) {
  // The converting constructor keeps the error of a failed conversion (MemoryError, say).
  const py::array_t<T, py::array::forcecast> wide(array);
  const auto view = wide.template unchecked<1>();
  ss::Input input;
  input.n = static_cast<std::int32_t>(view.shape(0));
  input.A.resize(static_cast<std::size_t>(view.shape(0)) + 1);
  for (py::ssize_t i = 0; i < view.shape(0); ++i) {
    const T value = view(i);
    bool overflow = false;
    if constexpr (std::is_unsigned_v<T>)
      overflow = value > static_cast<T>(std::numeric_limits<long long>::max());
    input.A[static_cast<std::size_t>(i) + 1] =
        value_in_range(static_cast<long long>(value), overflow, static_cast<std::size_t>(i));
  }
  return input;
}

// Whether `object`'s type has a length, as len() finds it.
bool has_length(py::handle object) {
  const PyTypeObject* type = Py_TYPE(object.ptr());
  return (type->tp_as_sequence != nullptr && type->tp_as_sequence->sq_length != nullptr) ||
         (type->tp_as_mapping != nullptr && type->tp_as_mapping->mp_length != nullptr);
}

// `values` (a sequence of integers or a numpy integer array, at most `most` of them) as the
// core's input, checked as the docstrings say. Too many values are refused before they are read:
// by their length where they have one, else at the first past the limit, so that an endless
// iterator ends the call. What reading them raises (MemoryError, or an iterator's own error)
// comes out as it is.
ss::Input to_input(py::handle values, std::int32_t most, const char* function) {
  if (py::isinstance<py::array>(values)) {
    const auto array = py::reinterpret_borrow<py::array>(values);
    if (array.ndim() != 1)
      throw py::value_error("values must be one-dimensional, got an array of " +
                            std::to_string(array.ndim()) + " dimensions");
    const char kind = array.dtype().kind();
    // An array of Python objects is read as any sequence is, each element checked.
    if (kind != 'i' && kind != 'u' && kind != 'O')
      throw py::type_error("values must be integers, got an array of " +
                           std::string(py::str(array.dtype())));
    check_count(static_cast<std::size_t>(array.shape(0)), most, function);
    if (kind == 'i') return from_array<long long>(array);
    if (kind == 'u') return from_array<unsigned long long>(array);
  }
  // Neither __iter__ nor the sequence protocol: not values at all. Anything else is iterated,
  // and what its iterator raises stays its own.
  if (Py_TYPE(values.ptr())->tp_iter == nullptr && !PySequence_Check(values.ptr()))
    throw py::type_error("values must be a sequence of integers, got " + type_name(values));
  if (has_length(values)) {
    const Py_ssize_t length = PyObject_Size(values.ptr());
    if (length < 0) {
      // A length past what an index holds is past the limit too.
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
      PyErr_Clear();
      check_count(static_cast<std::size_t>(most) + 1, most, function, true);
    }
    check_count(static_cast<std::size_t>(length), most, function);
  }
  const auto iterator = py::reinterpret_steal<py::object>(PyObject_GetIter(values.ptr()));
  if (!iterator) throw py::error_already_set();
  // Each value is taken as it comes, with a reference of its own: an __index__ that changes the
  // values meanwhile changes what is read next, never what was read.
  ss::Input input;
  std::size_t n = 0;
  while (PyObject* next = PyIter_Next(iterator.ptr())) {
    const auto item = py::reinterpret_steal<py::object>(next);
    check_count(n + 1, most, function, true);
    bool overflow = false;
    const long long value = integer(item, "values[" + std::to_string(n) + "]", overflow);
    input.A.push_back(value_in_range(value, overflow, n));
    ++n;
  }
  if (PyErr_Occurred()) throw py::error_already_set();
  input.n = static_cast<std::int32_t>(n);
  return input;
}

// The threads a call works on: every CPU the process may use for None, else 1 to kMostThreads, as
// --threads takes.
ss::Tuning to_tuning(py::handle threads) {
  ss::Tuning tuning;
  if (threads.is_none()) {
    tuning.threads = ss::usable_cpus();
    return tuning;
  }
  bool overflow = false;
  const long long count = integer(threads, "threads", overflow);
  if (overflow || count < 1 || count > ss::kMostThreads)
    throw py::value_error("threads must be None or a whole number from 1 to " +
                          std::to_string(ss::kMostThreads) + ", got " +
                          std::string(py::str(threads)));
  tuning.threads = static_cast<int>(count);
  return tuning;
}

// Called by the core between pieces of work, without the GIL: takes it to run Python's signal
// handlers, so that Ctrl-C's KeyboardInterrupt ends the call. How far the work is goes unused.
void check_signals(std::size_t, std::size_t) {
  py::gil_scoped_acquire locked;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// `items` as a numpy array that owns them, without a copy.
template <typename T>
py::array_t<T> adopt(std::vector<T>&& items) {
  auto owned = std::make_unique<std::vector<T>>(std::move(items));
  const py::capsule base(owned.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  std::vector<T>& kept = *owned.release();
  return py::array_t<T>(static_cast<py::ssize_t>(kept.size()), kept.data(), base);
}

// Counts of `words` words each as a uint64 array where every one fits a word, else as an object
// array of Python ints.
py::array counts_array(std::vector<std::uint64_t>&& counts, std::size_t words) {
  if (words == 1) return adopt(std::move(counts));
  const std::size_t size = counts.size() / words;
  bool narrow = true;
  for (std::size_t i = 0; i < size && narrow; ++i)
    for (std::size_t j = 1; j < words; ++j) narrow = narrow && counts[i * words + j] == 0;
  if (narrow) {
    std::vector<std::uint64_t> low(size);
    for (std::size_t i = 0; i < size; ++i) low[i] = counts[i * words];
    return adopt(std::move(low));
  }
  py::array out(py::dtype("object"), static_cast<py::ssize_t>(size));
  auto** items = static_cast<PyObject**>(out.mutable_data());
  std::vector<unsigned char> bytes(words * 8);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < words * 8; ++j)
      bytes[j] = static_cast<unsigned char>(counts[i * words + j / 8] >> (8 * (j % 8)));
    PyObject* number = _PyLong_FromByteArray(bytes.data(), bytes.size(), 1, 0);
    if (number == nullptr) throw py::error_already_set();
    Py_XDECREF(items[i]);
    items[i] = number;
  }
  return out;
}

// A count of `words` as a Python int.
py::int_ count_int(std::uint64_t count, const ss::BigCount& words) {
  if (words.empty()) return py::int_(count);
  std::vector<unsigned char> bytes(words.size() * 8);
  for (std::size_t j = 0; j < bytes.size(); ++j)
    bytes[j] = static_cast<unsigned char>(words[j / 8] >> (8 * (j % 8)));
  PyObject* number = _PyLong_FromByteArray(bytes.data(), bytes.size(), 1, 0);
  if (number == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(number);
}

// The values, whose sums wrap modulo 2^32 with `wrap`, and are the true ones without.
ss::Input to_input(py::handle values, std::int32_t most, const char* function, bool wrap) {
  ss::Input input = to_input(values, most, function);
  input.exact = !wrap;
  return input;
}

// The sums as an array, int32 where they wrap and int64 where they are the true ones.
py::array sums_array(std::size_t size, bool wrap) {
  if (wrap) return py::array_t<std::int32_t>(static_cast<py::ssize_t>(size));
  return py::array_t<std::int64_t>(static_cast<py::ssize_t>(size));
}

// Sums of 64 bits as an array: int64 for the true ones, int32 where they wrap (and fit).
py::array sums_array(std::vector<std::int64_t>&& sums, bool wrap) {
  if (!wrap) return adopt(std::move(sums));
  return adopt(std::vector<std::int32_t>(sums.begin(), sums.end()));
}

py::tuple histogram(const py::object& values, const py::object& threads, bool wrap) {
  const ss::Input input = to_input(values, kAnyCount, "histogram", wrap);
  const ss::Tuning tuning = to_tuning(threads);
  // Made once their size is known, with the GIL, and filled by the core without it; counts of
  // many words go through a vector first.
  py::array sums;
  py::array_t<std::uint64_t> counts;
  std::vector<std::uint64_t> big;
  std::size_t count_words = 1;
  {
    py::gil_scoped_release unlocked;
    ss::histogram(
        input, tuning,
        [&](std::size_t distinct, std::size_t words) {
          py::gil_scoped_acquire locked;
          sums = sums_array(distinct, wrap);
          ss::HistogramRoom room;
          if (wrap) {
            room.sums = static_cast<std::int32_t*>(sums.mutable_data());
          } else {
            room.true_sums = static_cast<std::int64_t*>(sums.mutable_data());
          }
          count_words = words;
          if (words > 1) {
            big.resize(distinct * words);
            room.counts = big.data();
            return room;
          }
          counts = py::array_t<std::uint64_t>(static_cast<py::ssize_t>(distinct));
          room.counts = counts.mutable_data();
          return room;
        },
        check_signals);
  }
  if (count_words > 1) return py::make_tuple(std::move(sums), counts_array(std::move(big), count_words));
  return py::make_tuple(std::move(sums), std::move(counts));
}

py::array sum_line(const py::object& values, const py::object& threads, bool wrap) {
  const ss::Input input = to_input(values, ss::kMaxCount, "sum_line", wrap);
  const ss::Tuning tuning = to_tuning(threads);
  py::array sums = sums_array(std::size_t{1} << input.n, wrap);
  void* const out = sums.mutable_data();
  {
    py::gil_scoped_release unlocked;
    if (wrap) {
      ss::sum_line(input, tuning, static_cast<std::int32_t*>(out), check_signals);
    } else {
      ss::sum_line(input, tuning, static_cast<std::int64_t*>(out), check_signals);
    }
  }
  return sums;
}

py::dict summary(const py::object& values, const py::object& threads, bool wrap) {
  const ss::Input input = to_input(values, kAnyCount, "summary", wrap);
  const ss::Tuning tuning = to_tuning(threads);
  ss::Summary facts;
  {
    py::gil_scoped_release unlocked;
    facts = ss::summarize(input, tuning, check_signals);
  }
  py::dict out;
  out["values"] = facts.values;
  out["subsets"] = py::int_(1).attr("__lshift__")(input.n);
  out["distinct"] = facts.distinct;
  out["least"] = facts.least;
  out["greatest"] = facts.greatest;
  out["reference"] = count_int(facts.reference, facts.big_reference);
  out["matching"] = facts.matching;
  out["mode"] = facts.mode;
  out["mode_count"] = count_int(facts.mode_count, facts.big_mode_count);
  out["mean"] = facts.mean;
  out["deviation"] = facts.deviation;
  return out;
}

py::tuple bins(const py::object& values, const py::object& k, const py::object& threads,
               bool wrap) {
  const ss::Input input = to_input(values, kAnyCount, "bins", wrap);
  bool overflow = false;
  const long long count = integer(k, "k", overflow);
  if (overflow || count < 1 || count > ss::kMostBins)
    throw py::value_error("k must be a whole number from 1 to " + std::to_string(ss::kMostBins) +
                          ", got " + std::string(py::str(k)));
  const ss::Tuning tuning = to_tuning(threads);
  ss::Bins made;
  {
    py::gil_scoped_release unlocked;
    made = ss::bins(input, static_cast<std::uint32_t>(count), tuning, check_signals);
  }
  return py::make_tuple(counts_array(std::move(made.counts), made.words),
                        sums_array(std::move(made.low), wrap),
                        sums_array(std::move(made.high), wrap));
}

constexpr const char* kModuleDoc =
    R"(The sums of all subsets of a list of integers, as numpy arrays.

The same engine as the subset-sums tool: each function takes signed 32-bit
integers, any number of them within the memory budget (29 for sum_line), and
gives what the tool writes, as numbers rather than text. Sums wrap modulo
2^32, as in the tool; with wrap=False they are the true sums, as int64 (the
tool's --exact). Counts are exact, of any size. What cannot be counted
within half the memory the process may have raises ValueError, saying how
much it would need, before any work is done.

values is any sequence or iterator of Python ints, or a one-dimensional numpy
integer array. A value outside the signed 32-bit range or too many values
raise ValueError (an iterator is read no further than the first value past
the limit); a value that is not an integer raises TypeError. threads is the
number of threads to work on, 1 to 4096; None (the default) takes one per CPU
the process may use. The work runs without the GIL, and Ctrl-C stops it with
KeyboardInterrupt. wrap is True or False.

>>> sums, counts = subset_sums.histogram([1, 2, 3])
>>> int(counts[sums == 3][0])
2
>>> subset_sums.histogram([2147483647, 1])[0]
array([-2147483648,           0,           1,  2147483647], dtype=int32)
>>> subset_sums.histogram([2147483647, 1], wrap=False)[0]
array([         0,          1, 2147483647, 2147483648])
)";

// Each opens with its signature for help() and inspect, ended by "--" (the C API's convention).
constexpr const char* kHistogramDoc = R"(histogram($module, values, *, threads=None, wrap=True)
--

Returns (sums, counts): the distinct subset sums of values in ascending
order, as an int32 array (wrap=False: the true sums, as int64), and how
many subsets reach each, of the same
length: the tool's histogram block (subset-sums --no-sum-line). The counts
are a uint64 array while every count fits in 64 bits, and an object array of
Python ints otherwise (64 zeros reach 0 2^64 times).

>>> sums, counts = subset_sums.histogram([1, 2, 3])
>>> sums, counts
(array([0, 1, 2, 3, 4, 5, 6], dtype=int32), array([1, 1, 1, 2, 1, 1, 1], dtype=uint64))
>>> subset_sums.histogram([0] * 64)
(array([0], dtype=int32), array([18446744073709551616], dtype=object))
)";

constexpr const char* kSumLineDoc = R"(sum_line($module, values, *, threads=None, wrap=True)
--

Returns the 2^n subset sums of values in the order the tool writes them on
its first line (each value taken before it is skipped), as an int32 array;
wrap=False gives the true sums, as int64. Up to 29 values: 2^29 sums take
2 GiB (4 GiB as int64).

>>> sums = subset_sums.sum_line([1, 2, 3])
>>> sums
array([6, 3, 4, 1, 5, 2, 3, 0], dtype=int32)
>>> subset_sums.sum_line([-2147483648, -1], wrap=False)
array([-2147483649, -2147483648,          -1,           0])
)";

constexpr const char* kSummaryDoc = R"(summary($module, values, *, threads=None, wrap=True)
--

Returns a dict of the facts subset-sums --summary writes, under the same
names (mode_count for mode-count): values, subsets, distinct, least,
greatest, reference, matching, mode, mode_count (Python ints, of any size),
mean and deviation (floats, correctly rounded from the exact sums; the
deviation of the whole population of 2^n sums). With wrap=False, those of
the true sums: the mean is then half the values' sum, the deviation half the
root of the sum of their squares.

>>> facts = subset_sums.summary([1, 2, 3])
>>> facts["distinct"], facts["mode"], facts["mode_count"], facts["mean"]
(7, 3, 2, 3.0)
>>> facts = subset_sums.summary(range(1, 101))
>>> facts["distinct"], facts["mode"], facts["mode_count"]
(5051, 2525, 1731024005948725016633786324)
>>> subset_sums.summary([2000000000] * 3)["mean"]
852516352.0
>>> subset_sums.summary([2000000000] * 3, wrap=False)["mean"]
3000000000.0
)";

constexpr const char* kBinsDoc = R"(bins($module, values, k, *, threads=None, wrap=True)
--

Returns (counts, low, high): the histogram added up into at most k bins
of equal width from the least sum to the greatest, as subset-sums --bins=K
makes them. Bin i holds the sums from low[i] to high[i] (int32 arrays, or
int64 ones of the true sums with wrap=False), reached by counts[i] subsets (a uint64 array while every count fits in 64
bits, an object array of Python ints otherwise). k is 1 to 16777216.

>>> counts, low, high = subset_sums.bins([1, 2, 3], 3)
>>> counts, low, high
(array([3, 4, 1], dtype=uint64), array([0, 3, 6], dtype=int32), array([2, 5, 6], dtype=int32))
)";

// pybind11 makes each function a method of a capsule, which is what help() would say of it; the
// module's own functions carry the signatures and pass each call on to pybind11's, in _bound.
template <int Function>
PyObject* pass_on(PyObject* module, PyObject* args, PyObject* kwargs) {
  PyObject* bound = PyObject_GetAttrString(module, "_bound");
  if (bound == nullptr) return nullptr;
  // Only the module sets it, but Python lets anyone set it again.
  if (!PyTuple_Check(bound) || PyTuple_GET_SIZE(bound) <= Function) {
    PyErr_Format(PyExc_TypeError,
                 "subset_sums._bound was set again: it must be the module's tuple of its "
                 "functions, got %.200s",
                 Py_TYPE(bound)->tp_name);
    Py_DECREF(bound);
    return nullptr;
  }
  PyObject* result = PyObject_Call(PyTuple_GET_ITEM(bound, Function), args, kwargs);
  Py_DECREF(bound);
  return result;
}

// As the C API takes a function with keywords, through a function type it does not check.
template <int Function>
PyCFunction with_keywords() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&pass_on<Function>));
}

PyMethodDef kFunctions[] = {
    {"histogram", with_keywords<0>(), METH_VARARGS | METH_KEYWORDS, kHistogramDoc},
    {"sum_line", with_keywords<1>(), METH_VARARGS | METH_KEYWORDS, kSumLineDoc},
    {"summary", with_keywords<2>(), METH_VARARGS | METH_KEYWORDS, kSummaryDoc},
    {"bins", with_keywords<3>(), METH_VARARGS | METH_KEYWORDS, kBinsDoc},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

PYBIND11_MODULE(subset_sums, m) {
  m.doc() = kModuleDoc;
  m.attr("__version__") = SUBSET_SUMS_VERSION;
  const auto threads = py::arg("threads") = py::none();
  // True or False alone: a string or a number for it is more likely a slip than a choice.
  const auto wrap = py::arg("wrap").noconvert() = true;
  m.attr("_bound") = py::make_tuple(
      py::cpp_function(&histogram, py::name("histogram"), py::arg("values"), py::kw_only(),
                       threads, wrap),
      py::cpp_function(&sum_line, py::name("sum_line"), py::arg("values"), py::kw_only(), threads,
                       wrap),
      py::cpp_function(&summary, py::name("summary"), py::arg("values"), py::kw_only(), threads,
                       wrap),
      py::cpp_function(&bins, py::name("bins"), py::arg("values"), py::arg("k"), py::kw_only(),
                       threads, wrap));
  if (PyModule_AddFunctions(m.ptr(), kFunctions) != 0) throw py::error_already_set();
}
