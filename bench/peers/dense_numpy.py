#!/usr/bin/python3
"""The subset-sums histogram as a researcher first writes it with numpy: one uint64 count for
each sum from the least to the greatest, doubled value by value, one core. Reads the tool's input
on stdin (a count, then the values, any whitespace between) and writes the facts that
subset-sums --summary writes of the same names, a line "name value" each: distinct, least,
greatest, mode, mode-count and reference.

Debian's python (/usr/bin/python3) with python3-numpy. The counts wrap at 2^64, so it takes at
most 63 values; and it takes only values whose sums stay inside 32 bits, where the tool's
wrapping sums are the true ones."""
import sys

import numpy as np


def main():
    tokens = sys.stdin.buffer.read().split()
    if not tokens:
        sys.exit("dense_numpy: no count on standard input")
    n = int(tokens[0])
    if n > 63:
        sys.exit(f"dense_numpy: {n} values: the counts of more than 63 do not fit 64 bits")
    if len(tokens) < 1 + n:
        sys.exit(f"dense_numpy: {n} values announced, {len(tokens) - 1} given")
    values = [int(t) for t in tokens[1:1 + n]]
    least = sum(v for v in values if v < 0)
    greatest = sum(v for v in values if v > 0)
    if least < -2**31 or greatest > 2**31 - 1:
        sys.exit("dense_numpy: the sums leave the 32-bit range")

    # Index i is the sum least + i. Taking a positive value or leaving out a negative one both
    # add |v| to that offset, so every value doubles the histogram by a shift of |v| alike.
    try:
        h = np.zeros(greatest - least + 1, dtype=np.uint64)
    except MemoryError:
        sys.exit(f"dense_numpy: no memory for the {greatest - least + 1} counts of the span")
    h[0] = 1
    for v in values:
        a = abs(v)
        if a == 0:
            h *= 2
        else:
            # A new array on the right: the two sides overlap, and each count must come from the
            # histogram before this value.
            h[a:] = h[a:] + h[:-a]

    reached = np.flatnonzero(h)
    mode = int(np.argmax(h))  # the first of the greatest counts: the least sum with it
    top = int(reached[-1])
    sys.stdout.write(f"distinct {reached.size}\n"
                     f"least {least + int(reached[0])}\n"
                     f"greatest {least + top}\n"
                     f"mode {least + mode}\n"
                     f"mode-count {int(h[mode])}\n"
                     f"reference {int(h[top])}\n")


if __name__ == "__main__":
    main()
