# The Python module against a plain model of the distribution (every subset's sum counted in
# Python) and against the tool's own output, the stated dtypes, how the values are read, every
# error, and Ctrl-C.
import _thread
import doctest
import inspect
import itertools
import math
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import threading
from fractions import Fraction

import pytest

np = pytest.importorskip("numpy", reason="numpy is not installed (apt-get install python3-numpy)")
try:
    import subset_sums
except ImportError as error:
    # Run by ctest, the module was built: not finding it is a fault, not a reason to skip.
    if "SUBSET_SUMS_TOOL" in os.environ:
        raise
    pytest.skip(f"the subset_sums module is not built ({error}): apt-get install python3-dev "
                "python3-numpy pybind11-dev, build, and put build/python on PYTHONPATH",
                allow_module_level=True)

# The tool beside the module's folder (build/python/..), unless ctest names it.
TOOL = os.environ.get("SUBSET_SUMS_TOOL") or str(
    pathlib.Path(subset_sums.__file__).resolve().parent.parent / "subset-sums")


def tool(values, *options):
    """What the tool writes for `values` with `options`."""
    text = f"{len(values)}\n{' '.join(map(str, values))}\n"
    return subprocess.run([TOOL, *options], input=text, capture_output=True, text=True,
                          check=True).stdout


def randoms(n, low, high, seed):
    generator = random.Random(seed)
    return [generator.randint(low, high) for _ in range(n)]


def picks(pool, n, seed):
    generator = random.Random(seed)
    return [generator.choice(pool) for _ in range(n)]


INT32 = (-2**31, 2**31 - 1)
# Inputs and the name each test case gets; those of 29 values or fewer are for sum_line too.
INPUTS = {
    "none": [],
    "one-two-three": [1, 2, 3],
    "small": [5, -3, 0, 7, -2, 7, 1],
    "extremes-that-wrap": [2147483647, 1, -2147483648, -1, 2147483647, -2147483648, 3],
    "ten-zeros": [0] * 10,
    "the-least-alone": [-2**31],
    "repeats-zeros-and-wraps": picks([0, 0, 7, -7, 2**31 - 1, -2**31, 1234567891], 14, seed=9),
    "sixteen-random": randoms(16, *INT32, seed=1),
    "powers-of-two": [1 << i for i in range(14)],
    "sixty-three-zeros": [0] * 63,
    "one-to-sixty-three": list(range(1, 64)),
    "forty-small": randoms(40, -1000, 1000, seed=2),
    "thirty-five-near-bounds": [2147483647, -2147483648, 2147483000, -2147483000] +
    randoms(31, -50, 50, seed=3),
}
SUM_LINE_INPUTS = {name: values for name, values in INPUTS.items() if len(values) <= 29}


def parametrize_inputs(inputs):
    return pytest.mark.parametrize("values", inputs.values(), ids=inputs.keys())


@parametrize_inputs(INPUTS)
def test_histogram_is_the_tools(values):
    lines = tool(values, "--no-sum-line").split("\n")[:-2]  # the reference count and matching
    sums, counts = subset_sums.histogram(values)
    assert sums.dtype == np.int32 and counts.dtype == np.uint64
    assert sums.tolist() == [int(line.split()[1]) for line in lines]
    assert counts.tolist() == [int(line.split()[0]) for line in lines]


@parametrize_inputs(SUM_LINE_INPUTS)
def test_sum_line_is_the_tools(values):
    sums = subset_sums.sum_line(values)
    assert sums.dtype == np.int32
    assert sums.tolist() == [int(word) for word in tool(values).split("\n")[0].split()]


# The model: the histogram worked out in Python as a dict of sum -> count, and the summary's facts
# and the bins from it as their definitions say.

def wrap(total):
    """`total` as a 32-bit sum: modulo 2^32, in signed order."""
    return (total + 2**31) % 2**32 - 2**31


def as_it_is(total):
    """`total` as a true sum (wrap=False): as it is."""
    return total


def enumerated(values, wrap=wrap):
    """sum -> count, from the sum of every one of the 2^n subsets, each wrapped by `wrap`."""
    sums = [0]  # the sums of the subsets of the values so far
    for value in values:
        sums += [wrap(total + value) for total in sums]
    counts = {}
    for total in sums:
        counts[total] = counts.get(total, 0) + 1
    return counts


def doubled(values, wrap=wrap):
    """sum -> count, a value at a time: each subset so far with the value and without it. For
    more values than 2^n subsets can be visited, where their sums coincide."""
    counts = {0: 1}
    for value in values:
        with_it = {wrap(total + value): count for total, count in counts.items()}
        for total, count in counts.items():
            with_it[total] = with_it.get(total, 0) + count
        counts = with_it
    return counts


def as_arrays(counts):
    """The sums of a dict of sum -> count in ascending order, and their counts."""
    sums = sorted(counts)
    return np.array(sums, dtype=np.int64), np.array([counts[s] for s in sums], dtype=np.uint64)


def moments(counts, n):
    """The mean and the variance of the whole population of 2^n sums, exactly."""
    subsets = 2**n
    total = sum(s * c for s, c in counts.items())
    squares = sum(s * s * c for s, c in counts.items())
    return Fraction(total, subsets), Fraction(squares * subsets - total**2, subsets**2)


SUMMARY_NAMES = ["values", "subsets", "distinct", "least", "greatest", "reference", "matching",
                 "mode", "mode_count", "mean", "deviation"]


def assert_summary_is_the_models(facts, sums, counts, n, mean, variance):
    """`facts` are those of the histogram `sums`, `counts` (ascending) of n values, whose 2^n sums
    have the exact `mean` and `variance`."""
    assert list(facts) == SUMMARY_NAMES  # the tool's order
    reference = int(counts[-1])
    most = int(counts.max())
    expected = {"values": n, "subsets": 2**n, "distinct": len(sums), "least": int(sums[0]),
                "greatest": int(sums[-1]), "reference": reference,
                "matching": int(np.count_nonzero(counts == reference)),
                "mode": int(sums[np.argmax(counts)]),  # the first, least, of the largest count
                "mode_count": most}
    assert {name: facts[name] for name in expected} == expected
    assert all(type(facts[name]) is int for name in expected)
    assert type(facts["mean"]) is float and type(facts["deviation"]) is float
    # Within a relative 1e-15, some 5 units in the last place: the square of the deviation
    # within twice that of the variance.
    assert abs(Fraction(facts["mean"]) - mean) <= abs(mean) / 10**15
    assert abs(Fraction(facts["deviation"])**2 - variance) <= 2 * variance / 10**15


def assert_bins_are_the_models(made, sums, counts, k, dtype=np.int32):
    """`made` are the bins of --bins=k of the histogram `sums`, `counts` (ascending): bins of
    width ceil(span / k) from the least sum, the last cut at the greatest."""
    least, greatest = int(sums[0]), int(sums[-1])
    width = -(-(greatest - least + 1) // k)
    low = np.arange(least, greatest + 1, width, dtype=np.int64)
    high = np.minimum(low + width - 1, greatest)
    # below[i]: the subsets that reach the first i sums.
    below = np.concatenate((np.zeros(1, dtype=np.uint64), np.cumsum(counts, dtype=np.uint64)))
    inside = below[np.searchsorted(sums, high, side="right")] - below[np.searchsorted(sums, low)]
    got_counts, got_low, got_high = made
    assert got_counts.dtype == np.uint64
    assert got_low.dtype == dtype and got_high.dtype == dtype
    assert np.array_equal(got_low, low) and np.array_equal(got_high, high)
    assert np.array_equal(got_counts, inside)


def assert_histogram_is_the_models(got, sums, counts, dtype=np.int32):
    got_sums, got_counts = got
    assert got_sums.dtype == dtype and got_counts.dtype == np.uint64
    assert np.array_equal(got_sums, sums) and np.array_equal(got_counts, counts)


@parametrize_inputs(INPUTS)
def test_histogram_summary_and_bins_are_the_models(values):
    counts = enumerated(values) if len(values) <= 16 else doubled(values)
    sums, tallies = as_arrays(counts)
    assert_histogram_is_the_models(subset_sums.histogram(values), sums, tallies)
    assert_summary_is_the_models(subset_sums.summary(values), sums, tallies, len(values),
                                 *moments(counts, len(values)))
    for k in (1, 3, 1000):
        assert_bins_are_the_models(subset_sums.bins(values, k), sums, tallies, k)


def sum_line_model(values, wrap=wrap):
    """The 2^n sums in the tool's order: those of the subsets with the first value, then those
    without it, each in that order again."""
    if not values:
        return [0]
    rest = sum_line_model(values[1:], wrap)
    return [wrap(values[0] + total) for total in rest] + rest


@parametrize_inputs({name: values for name, values in INPUTS.items() if len(values) <= 16})
def test_sum_line_is_the_models(values):
    assert subset_sums.sum_line(values).tolist() == sum_line_model(values)


@parametrize_inputs(INPUTS)
def test_true_sums_are_the_models(values):
    """wrap=False: the sums as they are, int64, in every function; the tool's --exact bytes."""
    counts = enumerated(values, as_it_is) if len(values) <= 16 else doubled(values, as_it_is)
    sums, tallies = as_arrays(counts)
    assert_histogram_is_the_models(subset_sums.histogram(values, wrap=False), sums, tallies,
                                   np.int64)
    facts = subset_sums.summary(values, wrap=False)
    assert_summary_is_the_models(facts, sums, tallies, len(values), *moments(counts, len(values)))
    # Exactly half the values' sum, and half the root of the sum of their squares, rounded once.
    assert facts["mean"] == sum(values) / 2
    deviation, half_ulp = Fraction(facts["deviation"]), Fraction(math.ulp(facts["deviation"])) / 2
    assert max(deviation - half_ulp, 0)**2 <= Fraction(sum(v * v for v in values), 4) <= \
        (deviation + half_ulp)**2
    for k in (1, 3, 1000):
        assert_bins_are_the_models(subset_sums.bins(values, k, wrap=False), sums, tallies, k,
                                   np.int64)
    if len(values) <= 16:
        line = subset_sums.sum_line(values, wrap=False)
        assert line.dtype == np.int64 and line.tolist() == sum_line_model(values, as_it_is)
    if len(values) <= 12:
        assert tool(values, "--exact", "--no-sum-line") == tool(values, "--exact").split("\n", 1)[1]
        lines = tool(values, "--exact").split("\n")
        assert [int(word) for word in lines[0].split()] == sum_line_model(values, as_it_is)
        assert [int(line.split()[1]) for line in lines[1:-2]] == sums.tolist()


def dense(values):
    """The histogram of values whose sums stay within 32 bits, from a count for every integer
    from the least possible sum to the greatest: each value adds the counts so far, shifted by
    it, to themselves. Returns the sums reached, ascending, and their counts."""
    least = sum(v for v in values if v < 0)
    greatest = sum(v for v in values if v > 0)
    assert INT32[0] <= least and greatest <= INT32[1]
    counts = np.zeros(greatest - least + 1, dtype=np.uint64)
    counts[-least] = 1  # the empty subset
    for value in values:  # numpy reads the overlapping counts as they were before the addition
        if value >= 0:
            counts[value:] += counts[:len(counts) - value]
        else:
            counts[:value] += counts[-value:]
    reached = np.flatnonzero(counts)
    return reached + least, counts[reached]


def past_the_wide_table(n, seed):
    """n values with more than 2^22 distinct sums, past what the wide table is first tried with:
    22 powers of two, each of either sign, reach 2^22 sums in a row, which the rest widen; their
    span is small enough for the dense form."""
    generator = random.Random(seed)
    values = [generator.choice((1, -1)) << i for i in range(22)]
    values += randoms(n - 22, -1000, 1000, seed)
    generator.shuffle(values)
    return values


# More than 29 values, modelled without a visit to each of their 2^n subsets.
MANY = {
    "thirty-one-in-0-20000": randoms(31, 0, 20000, seed=6),
    "thirty-past-the-wide-table": past_the_wide_table(30, seed=7),
}


@parametrize_inputs(MANY)
def test_many_values_are_the_models(values):
    sums, counts = dense(values)
    # On two threads: the 2^30 entries walked take as long on any number (see
    # test_any_number_of_threads_gives_the_same), but many threads of a build under
    # ThreadSanitizer slow down several times over on a machine that is busy.
    assert_histogram_is_the_models(subset_sums.histogram(values, threads=2), sums, counts)
    # No sum wraps: each value is in half the subsets, independently of the others, so the sums'
    # mean is half the values' sum and their variance a quarter of their squares'.
    assert_summary_is_the_models(subset_sums.summary(values, threads=2), sums, counts,
                                 len(values), Fraction(sum(values), 2),
                                 Fraction(sum(v * v for v in values), 4))
    assert_bins_are_the_models(subset_sums.bins(values, 1000, threads=2), sums, counts, 1000)


# Counts past 64 bits: any number of values whose sums lie close together.
BIG = {
    "sixty-four-zeros": [0] * 64,
    "seventy-ones": [1] * 70,
    "one-to-a-hundred": list(range(1, 101)),
    "signs": [1, -1] * 60 + [7],
    "one-to-sixty-four": list(range(1, 65)),  # 2^64 subsets, every count within 64 bits
}


@parametrize_inputs(BIG)
def test_counts_of_any_size_are_the_models(values):
    counts = doubled(values)
    sums = sorted(counts)
    tallies = [counts[s] for s in sums]
    wide = max(tallies) >= 2**64
    got_sums, got_counts = subset_sums.histogram(values)
    assert got_sums.tolist() == sums
    assert got_counts.dtype == (np.dtype(object) if wide else np.uint64)
    assert [int(c) for c in got_counts] == tallies
    assert all(type(c) is int for c in got_counts) or not wide
    facts = subset_sums.summary(values)
    mean, variance = moments(counts, len(values))
    assert facts["subsets"] == 2**len(values)
    assert facts["reference"] == tallies[-1] and facts["mode_count"] == max(tallies)
    assert facts["matching"] == tallies.count(tallies[-1])
    assert facts["mode"] == sums[tallies.index(max(tallies))]
    assert abs(Fraction(facts["mean"]) - mean) <= abs(mean) / 10**15
    assert abs(Fraction(facts["deviation"])**2 - variance) <= 2 * variance / 10**15
    made_counts, low, high = subset_sums.bins(values, 7)
    assert [int(c) for c in made_counts] == [
        sum(counts[s] for s in sums if lo <= s <= hi) for lo, hi in zip(low.tolist(), high.tolist())]


def test_the_most_bins_stop_at_the_span():
    counts, low, high = subset_sums.bins([1, 2, 3], 16777216)
    assert (counts.tolist(), low.tolist(), high.tolist()) == \
        ([1, 1, 1, 2, 1, 1, 1], list(range(7)), list(range(7)))


def every_result(values, threads):
    return (subset_sums.histogram(values, threads=threads),
            subset_sums.sum_line(values[:20], threads=threads),
            subset_sums.summary(values, threads=threads),
            subset_sums.bins(values, 977, threads=threads))


def equal(a, b):
    if isinstance(a, np.ndarray):
        return a.dtype == b.dtype and np.array_equal(a, b)
    if isinstance(a, tuple):
        return len(a) == len(b) and all(equal(x, y) for x, y in zip(a, b))
    return a == b


def test_any_number_of_threads_gives_the_same():
    values = randoms(21, *INT32, seed=4)
    one = every_result(values, 1)
    for threads in (2, 7, None, 4096):
        assert equal(every_result(values, threads), one), threads
    # Calls from several Python threads at once, each without the GIL.
    results = [None] * 4

    def call(i):
        results[i] = every_result(values, 3)

    callers = [threading.Thread(target=call, args=(i,)) for i in range(len(results))]
    for caller in callers:
        caller.start()
    for caller in callers:
        caller.join()
    assert all(equal(result, one) for result in results)


@pytest.mark.parametrize("given", [
    tuple(INPUTS["small"]),
    range(-3, 9),
    [np.int64(2), np.int8(-7), True, 2147483647],
    np.array(INPUTS["small"], dtype=np.int8),
    np.array(INPUTS["small"], dtype=np.int64),
    np.array(INPUTS["extremes-that-wrap"], dtype=np.int32),
    np.array([2147483647, 0, 9], dtype=np.uint32),
    np.array([2147483647, 0, 9], dtype=np.uint64),
    np.array([4, -5, 6], dtype=object),
    np.array([1, 2, 3, 4, 5], dtype=np.int16)[::2],
], ids=lambda given: type(given).__name__ + ("-" + str(given.dtype)
                                            if isinstance(given, np.ndarray) else ""))
def test_values_of_any_integer_kind_read_as_a_list(given):
    as_list = [int(value) for value in given]
    for function in (subset_sums.histogram, subset_sums.sum_line, subset_sums.summary):
        assert equal(function(given), function(as_list))
    assert equal(subset_sums.bins(given, 5), subset_sums.bins(as_list, 5))


@pytest.mark.parametrize("call, error, message", [
    (lambda: subset_sums.histogram([1, 2**31]), ValueError, r"values\[1\] = 2147483648 is outside"),
    (lambda: subset_sums.summary([-2**31 - 1]), ValueError, r"values\[0\] = -2147483649 is outside"),
    (lambda: subset_sums.bins([2**64], 3), ValueError, r"values\[0\] is outside the signed 32-bit"),
    (lambda: subset_sums.histogram(np.array([2**31], dtype=np.int64)), ValueError, r"values\[0\]"),
    (lambda: subset_sums.histogram(np.array([2**32 - 1], dtype=np.uint32)), ValueError,
     r"values\[0\] = 4294967295 is outside"),
    (lambda: subset_sums.summary(np.array([0, 2**64 - 1], dtype=np.uint64)), ValueError,
     r"values\[1\] is outside"),
    (lambda: subset_sums.summary([2**30] * 70), ValueError,
     r"the sums of 70 values are too many to count"),
    (lambda: subset_sums.sum_line([0] * 30), ValueError,
     r"at most 29 numbers for sum_line \(2\^29 sums\), got 30; histogram, summary and bins take "
     r"more"),
    (lambda: subset_sums.histogram(np.zeros((2, 3), dtype=np.int32)), ValueError,
     r"one-dimensional"),
    (lambda: subset_sums.histogram([1, 2.0]), TypeError, r"values\[1\] must be an integer, got float"),
    (lambda: subset_sums.sum_line(["1"]), TypeError, r"values\[0\] must be an integer, got str"),
    (lambda: subset_sums.summary(np.array([1.0])), TypeError, r"integers, got an array of float64"),
    (lambda: subset_sums.histogram(np.array([True])), TypeError, r"got an array of bool"),
    (lambda: subset_sums.bins(np.array([1, None]), 3), TypeError,
     r"values\[1\] must be an integer, got NoneType"),
    (lambda: subset_sums.histogram(5), TypeError, r"values must be a sequence of integers, got int"),
    (lambda: subset_sums.histogram(None), TypeError, r"sequence of integers, got NoneType"),
    (lambda: subset_sums.bins([1], 0), ValueError, r"k must be a whole number from 1 to 16777216, "
     r"got 0"),
    (lambda: subset_sums.bins([1], 16777217), ValueError, r"got 16777217"),
    (lambda: subset_sums.bins([1], -1), ValueError, r"got -1"),
    (lambda: subset_sums.bins([1], 2**70), ValueError, r"k must be"),
    (lambda: subset_sums.bins([1], 2.5), TypeError, r"k must be an integer, got float"),
    (lambda: subset_sums.bins([1], "3"), TypeError, r"k must be an integer, got str"),
    (lambda: subset_sums.histogram([1], threads=0), ValueError,
     r"threads must be None or a whole number from 1 to 4096, got 0"),
    (lambda: subset_sums.sum_line([1], threads=4097), ValueError, r"got 4097"),
    (lambda: subset_sums.summary([1], threads=-2), ValueError, r"got -2"),
    (lambda: subset_sums.bins([1], 2, threads=1.0), TypeError, r"threads must be an integer, got "
     r"float"),
    (lambda: subset_sums.histogram([1], 2), TypeError, r"incompatible function arguments"),
    (lambda: subset_sums.summary([1], wrap=0), TypeError, r"incompatible function arguments"),
    (lambda: subset_sums.bins([1], 2, wrap="False"), TypeError, r"incompatible function"),
])
def test_errors_name_the_argument(call, error, message):
    with pytest.raises(error, match=message):
        call()


# Each function, and the most values it takes: the sum line's 29; the others take any number
# within the memory budget.
FUNCTIONS = {
    "histogram": (subset_sums.histogram, None),
    "sum_line": (subset_sums.sum_line, 29),
    "summary": (subset_sums.summary, None),
    "bins": (lambda values: subset_sums.bins(values, 3), None),
}


def raising(error):
    """Two values, then `error`."""
    yield 1
    yield 2
    raise error


class TooLong:
    """Longer than any function takes, by its length."""

    def __len__(self):
        return 64

    def __iter__(self):
        raise AssertionError("read although its length is past the limit")


class RaisingIterable:
    def __init__(self, error):
        self.error = error

    def __iter__(self):
        raise self.error


@pytest.mark.parametrize("function", [function for function, _ in FUNCTIONS.values()],
                         ids=FUNCTIONS.keys())
def test_what_reading_the_values_raises_comes_out_as_it_is(function):
    # A TypeError of the iterator's own too, not taken for values that are no sequence.
    for error in (ValueError("boom"), MemoryError(), TypeError("the iterator's own")):
        for values in (raising(error), RaisingIterable(error)):
            with pytest.raises(type(error)) as raised:
                function(values)
            assert raised.value is error


@pytest.mark.parametrize("function, most",
                         [(f, most) for f, most in FUNCTIONS.values() if most is not None],
                         ids=[name for name, (_, most) in FUNCTIONS.items() if most is not None])
def test_too_many_values_are_refused_before_they_are_all_read(function, most):
    read = []

    def endless():
        for i in itertools.count():
            # Fails the test, rather than filling the memory, where the call reads on.
            assert i <= 1000, "read on past the limit"
            read.append(i)
            yield i

    with pytest.raises(ValueError, match=rf"at most {most} numbers.*, got more than {most}"):
        function(endless())
    assert len(read) == most + 1
    # Refused by their length, none of them read: a range, a numpy array of no memory of its own
    # (2^40 values as int64 would be 8 TiB), an iterable that fails the test when read.
    for values, n in [(range(10**18), 10**18), (np.broadcast_to(np.int8(1), 2**40), 2**40),
                      (TooLong(), 64), (range(2**64), f"more than {most}")]:
        with pytest.raises(ValueError, match=rf"at most {most} numbers.*, got {n}\b"):
            function(values)


def fresh_python(script):
    """What `script` prints in a python3 of its own, which may crash without taking the tests
    with it."""
    done = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True,
        env={**os.environ, "PYTHONPATH": os.path.dirname(subset_sums.__file__)})
    assert done.returncode == 0, f"exit status {done.returncode}: {done.stderr}"
    return done.stdout.splitlines()


def test_the_functions_bound_set_again_raise_rather_than_crash():
    printed = fresh_python("""
import subset_sums
bound = subset_sums._bound
for wrong in (None, 5, (), bound[:3]):
    subset_sums._bound = wrong
    try:
        subset_sums.bins([1], 2)
    except TypeError as error:
        print(error)
subset_sums._bound = bound
print(subset_sums.bins([1], 2)[0].tolist())
""")
    message = ("subset_sums._bound was set again: it must be the module's tuple of its functions, "
               "got ")
    wrong = ["NoneType", "int", "tuple", "tuple"]
    assert printed == [message + name for name in wrong] + ["[1, 1]"]


def test_values_changed_while_they_are_read_are_read_as_they_are_then():
    # The first value's __index__ empties the list: the values after it are gone.
    printed = fresh_python("""
import subset_sums
class Empties:
    def __index__(self):
        values.clear()
        return 4
values = [Empties(), 5, 6]
print(subset_sums.histogram(values)[0].tolist())
""")
    assert printed == ["[0, 4]"]


def test_ctrl_c_stops_a_long_call():
    # Several seconds on one thread, interrupted after 0.2 s. A signal the call does not check
    # raises KeyboardInterrupt too, once the call has returned: the profile hook tells the two
    # apart by whether the call itself raised.
    values = randoms(30, *INT32, seed=5)
    ends = []

    def profile(frame, event, function):
        if function is subset_sums.summary and event in ("c_return", "c_exception"):
            ends.append(event)

    timer = threading.Timer(0.2, _thread.interrupt_main)
    try:
        with pytest.raises(KeyboardInterrupt):
            sys.setprofile(profile)
            timer.start()
            subset_sums.summary(values, threads=1)
    finally:
        sys.setprofile(None)
        timer.join()
    assert ends == ["c_exception"]
    # The module works on after it.
    assert subset_sums.summary([1, 2, 3], threads=1)["distinct"] == 7


def test_the_docstrings_examples_hold_and_help_names_the_arguments():
    failed, tried = doctest.testmod(subset_sums, extraglobs={"subset_sums": subset_sums})
    assert tried >= 5 and failed == 0
    assert [str(inspect.signature(getattr(subset_sums, name))) for name in
            ("histogram", "sum_line", "summary", "bins")] == \
        ["(values, *, threads=None, wrap=True)"] * 3 + ["(values, k, *, threads=None, wrap=True)"]
    assert subset_sums.histogram(values=[7], threads=1)[0].tolist() == [0, 7]


def test_version_is_the_tools():
    version = subprocess.run([TOOL, "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]
    assert subset_sums.__version__ == version


@pytest.mark.skipif("SUBSET_SUMS_BUILD" not in os.environ or "CMAKE_COMMAND" not in os.environ,
                    reason="ctest names the build and cmake")
def test_cmake_install_puts_it_where_python3_finds_it():
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([os.environ["CMAKE_COMMAND"], "--install", os.environ["SUBSET_SUMS_BUILD"],
                        "--component", "python", "--prefix", prefix], check=True,
                       capture_output=True)
        folder = pathlib.Path(prefix, "lib", "python3", "dist-packages")
        found = subprocess.run(
            [sys.executable, "-c", "import subset_sums; print(subset_sums.__file__)"],
            env={**os.environ, "PYTHONPATH": str(folder)}, capture_output=True, text=True,
            check=True).stdout.strip()
        assert pathlib.Path(found).parent == folder
