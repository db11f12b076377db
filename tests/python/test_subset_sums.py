# The Python module against the tool's own output: the same numbers for a table of inputs, the
# stated dtypes, every error, and Ctrl-C.
import _thread
import doctest
import inspect
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import threading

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


INT32 = (-2**31, 2**31 - 1)
# Inputs and the name each test case gets; those of 29 values or fewer are for sum_line too.
INPUTS = {
    "none": [],
    "one-two-three": [1, 2, 3],
    "small": [5, -3, 0, 7, -2, 7, 1],
    "extremes-that-wrap": [2147483647, 1, -2147483648, -1, 2147483647, -2147483648, 3],
    "ten-zeros": [0] * 10,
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


@parametrize_inputs(INPUTS)
def test_summary_is_the_tools(values):
    expected = {}
    for line in tool(values, "--summary").splitlines():
        name, value = line.split(" ")
        expected[name.replace("-", "_")] = float(value) if name in ("mean", "deviation") \
            else int(value)
    facts = subset_sums.summary(values)
    assert list(facts) == list(expected)  # the tool's order
    assert facts == expected
    assert all(type(facts[name]) is type(expected[name]) for name in facts)


@parametrize_inputs(INPUTS)
@pytest.mark.parametrize("k", [1, 3, 1000])
def test_bins_are_the_tools(values, k):
    lines = [line.split() for line in tool(values, f"--bins={k}").splitlines()]
    counts, low, high = subset_sums.bins(values, k)
    assert counts.dtype == np.uint64 and low.dtype == np.int32 and high.dtype == np.int32
    assert counts.tolist() == [int(line[0]) for line in lines]
    assert low.tolist() == [int(line[1]) for line in lines]
    assert high.tolist() == [int(line[2]) for line in lines]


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
    (lambda: subset_sums.histogram([0] * 64), ValueError, r"at most 63 numbers, got 64"),
    (lambda: subset_sums.summary(np.zeros(64, dtype=np.int32)), ValueError, r"at most 63"),
    (lambda: subset_sums.bins([0] * 100, 2), ValueError, r"at most 63 numbers, got 100"),
    (lambda: subset_sums.sum_line([0] * 30), ValueError,
     r"at most 29 numbers for sum_line \(2\^29 sums\), got 30; histogram, summary and bins take "
     r"up to 63"),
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
])
def test_errors_name_the_argument(call, error, message):
    with pytest.raises(error, match=message):
        call()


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
        ["(values, *, threads=None)"] * 3 + ["(values, k, *, threads=None)"]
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
