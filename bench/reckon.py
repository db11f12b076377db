#!/usr/bin/env python3
"""What subset-sums --no-sum-line writes for the input on stdin, reckoned with a dict of Python
ints: each value doubles the histogram (sums wrapping at 32 bits), nothing shared with the tool."""
import sys

tokens = sys.stdin.read().split()
n = int(tokens[0])
values = [int(t) for t in tokens[1:1 + n]]
sums = {0: 1}
for value in values:
    doubled = dict(sums)
    for s, c in sums.items():
        t = (s + value + 2**31) % 2**32 - 2**31
        doubled[t] = doubled.get(t, 0) + c
    sums = doubled
keys = sorted(sums)
out = [f"{sums[k]} {k}\n" for k in keys]
reference = sums[keys[-1]]
out.append(f"{reference}\n")
out.append("".join(f"{k} " for k in keys if sums[k] == reference))
sys.stdout.write("".join(out))
