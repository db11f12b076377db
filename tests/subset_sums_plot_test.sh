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
differ() { ! cmp -s "$1" "$2"; }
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
# The buckets of --bins=K, from a pipe and from a file: K = 1, a last bucket cut short, K past
# the span (buckets one sum wide), empty buckets, and counts up to 2^63 from 63 values.
ones63="63$(printf ' 1%.0s' $(seq 63))"
for run in '12 5 -3 8 8 1 0 2 -7 4 4 9 -1/1' '12 5 -3 8 8 1 0 2 -7 4 4 9 -1/20' '3 1 10 100/500' \
           '3 1 10 100/20' "$ones63/10" '0/3'; do
  values=${run%/*} bins=${run##*/}
  printf '%s' "$values" | "$tool" --bins="$bins" >"$work/buckets"
  PLOT_SIZE=640,480 "$plot" <"$work/buckets" >"$work/buckets-pipe.png" 2>"$work/err"
  check "buckets ($values, $bins), piped: exit 0" [ $? -eq 0 ]
  check "buckets ($values, $bins), piped: quiet" [ ! -s "$work/err" ]
  check "buckets ($values, $bins): 640x480" [ "$(png_size "$work/buckets-pipe.png")" = 640,480 ]
  PLOT_SIZE=640,480 "$plot" "$work/buckets" >"$work/buckets-file.png"
  check "buckets ($values, $bins): the same picture from a file" cmp -s "$work"/buckets-{pipe,file}.png
done
# 63 values give counts past a double's 53 bits that must still add up to 2^63.
printf '%s' "$ones63" | "$tool" --no-sum-line | "$plot" >"$work/wide.png" 2>"$work/err"
check "63 values without the sum line: exit 0" [ $? -eq 0 ]
check "63 values without the sum line: quiet" [ ! -s "$work/err" ]

# More buckets than PLOT_BUCKETS are added up in pairs: 64 buckets 16 wide drawn as 16 make the
# picture of the 16 buckets 64 wide, and 18 buckets 3 wide drawn as 9 that of 9 buckets 6 wide,
# the last of each cut at the greatest sum.
for run in '10 1 2 4 8 16 32 64 128 256 512/64/16' '12 5 -3 8 8 1 0 2 -7 4 4 9 -1/20/9'; do
  IFS=/ read -r values fine coarse <<<"$run"
  printf '%s' "$values" | "$tool" --bins="$fine" | PLOT_BUCKETS=$coarse "$plot" >"$work/fine.png"
  printf '%s' "$values" | "$tool" --bins="$coarse" | PLOT_BUCKETS=$coarse "$plot" >"$work/coarse.png"
  check "buckets ($values): $fine drawn as $coarse are the $coarse" cmp -s "$work"/{fine,coarse}.png
done

# The counts on a log scale: a picture of its own, the same from --log and PLOT_LOG=1, and no
# warning from gnuplot for the empty buckets or the single sum.
for form in '--bins=20' '--no-sum-line'; do
  for values in '3 1 10 100' '0'; do
    printf '%s' "$values" | "$tool" "$form" >"$work/in"
    "$plot" <"$work/in" >"$work/linear.png"
    "$plot" --log <"$work/in" >"$work/log.png" 2>"$work/err"
    check "log ($form, $values): exit 0" [ $? -eq 0 ]
    check "log ($form, $values): quiet" [ ! -s "$work/err" ]
    check "log ($form, $values): not the linear picture" differ "$work"/{linear,log}.png
    PLOT_LOG=1 "$plot" <"$work/in" >"$work/log-env.png"
    check "log ($form, $values): PLOT_LOG=1 is --log" cmp -s "$work"/{log,log-env}.png
  done
done

# Input that is not the tool's output: a message naming the three forms, status 1, and the empty
# file the shell made for stdout gone. Cut short, out of order, buckets with a gap, of two
# widths, a short one before the last, upside down; counts that are not 2^n; a summary.
head -c 30 "$work/rest" >"$work/rest-cut"
head -c 40 "$work/many" >"$work/many-cut"
printf '3 1 10 100' | "$tool" --bins=20 | head -c 50 >"$work/buckets-cut"
i=0
for bad in 'hello world' '' '1 2 3' '1 0\n1 0\n1\n0 ' '1 0 1\n1 3 4\n' '1 0 1\n1 2 4\n' \
           '1 0 1\n0 2 2\n1 3 4\n' '2 5 4\n' '1 0 1\n2 2 3\n' 'values 0\nsubsets 1\n' \
           @rest-cut @many-cut @buckets-cut; do
  i=$((i + 1))
  case "$bad" in
    @*) cp "$work/${bad#@}" "$work/bad" ;;
    *) printf '%b' "$bad" >"$work/bad" ;;
  esac
  "$plot" <"$work/bad" >"$work/bad$i.png" 2>"$work/err"
  check "not the tool's output ('$bad'): status 1" [ $? -eq 1 ]
  check "not the tool's output ('$bad'): says so" grep -q '^subset-sums-plot: not the output of subset-sums: ' "$work/err"
  check "not the tool's output ('$bad'): names the forms" \
    grep -q '^subset-sums-plot: expected the full report, the report of --no-sum-line or the buckets of --bins=K$' "$work/err"
  check "not the tool's output ('$bad'): no file left" [ ! -e "$work/bad$i.png" ]
done
# Only an empty regular file goes: one with something in it stays, and so does /dev/null.
echo kept >"$work/kept"
"$plot" <"$work/bad" >>"$work/kept" 2>/dev/null
check "not the tool's output, appended to a file: the file stays" [ "$(cat "$work/kept")" = kept ]
"$plot" <"$work/bad" >/dev/null 2>/dev/null
check "not the tool's output, to /dev/null: it stays" [ -c /dev/null ]
"$plot" --bogus <"$work/out" >"$work/bogus.png" 2>"$work/err"
check "an unknown option: status 1" [ $? -eq 1 ]
check "an unknown option: no file left" [ ! -e "$work/bogus.png" ]
PLOT_LOG=yes "$plot" <"$work/out" >"$work/bogus.png" 2>"$work/err"
check "PLOT_LOG=yes: status 1" [ $? -eq 1 ]
check "PLOT_LOG=yes: says so" grep -q 'PLOT_LOG must be 0 or 1' "$work/err"

# A gnuplot that fails half way leaves nothing on stdout: the picture is copied only when whole.
mkdir "$work/failing"
cat >"$work/failing/gnuplot" <<'GNUPLOT'
#!/bin/sh
sed -n "s/^set output '\(.*\)'$/\1/p" | { read -r f; printf partial >"$f"; }
exit 1
GNUPLOT
chmod +x "$work/failing/gnuplot"
PATH="$work/failing:$PATH" "$plot" <"$work/out" >"$work/half.png" 2>"$work/err"
check "gnuplot fails: status 1" [ $? -eq 1 ]
check "gnuplot fails: no partial picture left" [ ! -e "$work/half.png" ]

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
