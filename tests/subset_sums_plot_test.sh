#!/usr/bin/env bash
# subset-sums-plot on real output of the tool: a PNG of the asked size, and clear errors.
# Usage: subset_sums_plot_test.sh TOOL SCRIPT
set -uo pipefail
tool=$1 plot=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

# Width and height from the PNG's header chunk, after the 8-byte signature.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d,%d", $1*2^24+$2*2^16+$3*2^8+$4, $5*2^24+$6*2^16+$7*2^8+$8 }'; }
is_png() { [ "$(od -An -tx1 -N8 "$1" | tr -d ' ')" = 89504e470d0a1a0a ]; }

printf '12 5 -3 8 8 1 0 2 -7 4 4 9 -1' | "$tool" >"$work/out"
PLOT_SIZE=640,480 "$plot" <"$work/out" >"$work/few.png" 2>"$work/err"
check "few sums: exit 0" [ $? -eq 0 ]
check "few sums: a PNG" is_png "$work/few.png"
check "few sums: 640x480" [ "$(png_size "$work/few.png")" = 640,480 ]
check "few sums: quiet" [ ! -s "$work/err" ]

# More distinct sums than buckets, read from a file argument.
printf '14 1 2 4 8 16 32 64 128 256 512 1024 2048 4096 8191' | "$tool" >"$work/many"
PLOT_BUCKETS=50 "$plot" "$work/many" >"$work/many.png"
check "binned: exit 0" [ $? -eq 0 ]
check "binned: default size 1200x700" [ "$(png_size "$work/many.png")" = 1200,700 ]

# The report without its sum line gives the same picture, from a pipe or a file; from a file it
# must also skip a long sum line in place, after the first bytes were read to tell the forms apart.
for values in '12 5 -3 8 8 1 0 2 -7 4 4 9 -1' '1 5' '0' '14 1 2 4 8 16 32 64 128 256 512 1024 2048 4096 8191'; do
  printf '%s' "$values" | "$tool" >"$work/full"
  printf '%s' "$values" | "$tool" --no-sum-line >"$work/rest"
  for form in full rest; do
    PLOT_BUCKETS=50 "$plot" <"$work/$form" >"$work/$form-pipe.png" 2>"$work/err"
    check "$form ($values), piped: exit 0" [ $? -eq 0 ]
    PLOT_BUCKETS=50 "$plot" "$work/$form" >"$work/$form-file.png" 2>/dev/null
    check "$form ($values), a file: exit 0" [ $? -eq 0 ]
  done
  check "($values): one picture from all four" \
    test "$(cat "$work"/{full,rest}-{pipe,file}.png | md5sum)" = "$(cat "$work"/full-pipe.png{,,,} | md5sum)"
  check "($values): a PNG" is_png "$work/rest-pipe.png"
done
head -c 30 "$work/rest" | "$plot" >"$work/bad.png" 2>"$work/err"
check "without the sum line, cut short: fails" [ $? -ne 0 ]
check "without the sum line, cut short: says so" grep -q '^subset-sums-plot: not the output of subset-sums' "$work/err"

for bad in 'hello world' '' '1 2 3'; do
  printf '%s' "$bad" >"$work/bad"
  "$plot" <"$work/bad" >"$work/bad.png" 2>"$work/err"
  check "not the tool's output ('$bad'): fails" [ $? -ne 0 ]
  check "not the tool's output ('$bad'): says so" grep -q '^subset-sums-plot: not the output of subset-sums' "$work/err"
done

head -c 40 "$work/many" | "$plot" >"$work/bad.png" 2>"$work/err"
check "cut short: fails" [ $? -ne 0 ]

# Without gnuplot on the PATH: every other command the script needs, but not gnuplot.
mkdir "$work/bin"
for cmd in bash tail awk mawk mktemp rm sed cat; do
  path=$(command -v "$cmd") && ln -s "$path" "$work/bin/$cmd"
done
PATH="$work/bin" "$work/bin/bash" "$plot" <"$work/out" >"$work/none.png" 2>"$work/err"
check "no gnuplot: fails" [ $? -ne 0 ]
check "no gnuplot: says so" grep -q 'gnuplot is not installed' "$work/err"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
