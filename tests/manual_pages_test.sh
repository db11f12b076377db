#!/usr/bin/env bash
# The manual pages against the programs: every option and setting their usage texts name is in
# the page, and mandoc, where present, finds nothing at warning level or above.
# Usage: manual_pages_test.sh TOOL PLOT DOCS
set -uo pipefail
tool=$1 plot=$2 docs=$3
failures=0 passed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}
# The page's text with roff's escaped hyphens plain.
page_text() { sed 's/\\-/-/g' "$docs/$1"; }

for option in $("$tool" --help | grep -oE '(^|[ [|])--?[a-z][a-z-]*' | tr -d ' [|' | sort -u); do
  check "subset-sums.1 names $option" grep -qF -- "$option" <(page_text subset-sums.1)
done
for word in $("$plot" --help | grep -oE '(^|[ [|])--?[a-z][a-z-]*|PLOT_[A-Z]+' | tr -d ' [|' | sort -u); do
  check "subset-sums-plot.1 names $word" grep -qF -- "$word" <(page_text subset-sums-plot.1)
done
if command -v mandoc >/dev/null; then
  for page in subset-sums.1 subset-sums-plot.1; do
    check "mandoc -Tlint $page" test -z "$(mandoc -Tlint -W warning "$docs/$page" 2>&1)"
  done
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
