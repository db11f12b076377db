#!/usr/bin/python3
# A call of the module against a run of the tool on the same input, in turns.
"""Usage: PYTHONPATH=build/python python/bench.py TOOL INPUT FUNCTION [PAIRS] -- OPTION...

Times FUNCTION (histogram, sum_line, summary or bins=K) of the module on the values of INPUT
(a file the tool reads) inside this process, and TOOL run with OPTION... on INPUT into
/dev/null as a whole process, in turns for PAIRS pairs (default 11), and prints the medians
and the median of the pairs' ratios (module / tool). The call's time covers the arrays it
fills, not the reading of the input nor the freeing of the arrays.

  python/bench.py build/subset-sums in24 histogram -- --no-sum-line
"""
import statistics
import subprocess
import sys
import time

import subset_sums


def main(argv):
    if "--" not in argv or len(argv[:argv.index("--")]) < 3:
        sys.exit(__doc__)
    ours, options = argv[:argv.index("--")], argv[argv.index("--") + 1:]
    tool, path, function = ours[:3]
    pairs = int(ours[3]) if len(ours) > 3 else 11
    words = open(path).read().split()
    values = [int(word) for word in words[1:1 + int(words[0])]]
    name, _, k = function.partition("=")
    call = getattr(subset_sums, name)
    args = (values, int(k)) if k else (values,)

    module_times, tool_times = [], []
    for _ in range(pairs + 1):  # the first pair warms up and is not counted
        start = time.perf_counter()
        result = call(*args)
        module_times.append(time.perf_counter() - start)
        del result
        with open(path) as given:
            start = time.perf_counter()
            subprocess.run([tool, *options], stdin=given, stdout=subprocess.DEVNULL, check=True)
            tool_times.append(time.perf_counter() - start)
    module_times, tool_times = module_times[1:], tool_times[1:]
    ratios = [m / t for m, t in zip(module_times, tool_times)]
    print(f"{function} of {len(values)} values, {pairs} pairs: module median "
          f"{statistics.median(module_times):.4f} s (min {min(module_times):.4f}), tool "
          f"{' '.join(options)} median {statistics.median(tool_times):.4f} s "
          f"(min {min(tool_times):.4f}), module/tool median of pairs "
          f"{statistics.median(ratios):.3f}")


if __name__ == "__main__":
    main(sys.argv[1:])
