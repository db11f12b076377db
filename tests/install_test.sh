#!/usr/bin/env bash
# `cmake --install` into a scratch prefix puts every promised file in place.
# Usage: install_test.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }
failures=0 passed=0
for file in bin/subset-sums bin/subset-sums-plot share/man/man1/subset-sums.1.gz \
    share/man/man1/subset-sums-plot.1.gz share/doc/subset-sums/README.md \
    share/doc/subset-sums/copyright share/bash-completion/completions/subset-sums \
    share/bash-completion/completions/subset-sums-plot; do
  if [ -e "$prefix/$file" ]; then passed=$((passed + 1)); else echo "FAILED: $file"; failures=$((failures + 1)); fi
done
# Every picture the installed README links is installed where the link leads.
doc=$prefix/share/doc/subset-sums
pictures=$(grep -oE '\]\([^)]+\.png\)' "$doc/README.md" | sed -E 's/^\]\((.*)\)$/\1/')
[ -n "$pictures" ] || { echo "FAILED: the README links no picture"; failures=$((failures + 1)); }
for picture in $pictures; do
  if [ -f "$doc/$picture" ]; then passed=$((passed + 1)); else echo "FAILED: README links $picture"; failures=$((failures + 1)); fi
done
for program in bin/subset-sums bin/subset-sums-plot; do
  if [ -x "$prefix/$program" ]; then passed=$((passed + 1)); else echo "FAILED: $program runs"; failures=$((failures + 1)); fi
done
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
