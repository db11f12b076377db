#!/usr/bin/env bash
# The bash completions, called as bash calls them: COMP_WORDS and COMP_CWORD set, COMPREPLY read.
# Usage: completion_test.sh COMPLETION_DIR
set -uo pipefail
export LC_ALL=C
dir=$1
failures=0 passed=0
# complete WORDS... : what completing the last word offers, in a bash of its own with the files
# sourced; "FILES" where it offers nothing and leaves bash to complete a file name (-o default).
complete_words() {
  bash --norc --noprofile -c '
    source "$1"/subset-sums && source "$1"/subset-sums-plot || exit 1
    shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    complete -p "$1" >/dev/null || exit 1
    func=$(complete -p "$1" | sed -E "s/.* -F ([^ ]+) .*/\1/")
    "$func" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    if [ "${#COMPREPLY[@]}" -eq 0 ] && [[ $(complete -p "$1") == *" -o default "* ]]; then
      COMPREPLY=(FILES)
    fi
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' bash "$dir" "$@"
}
check() {  # check EXPECTED WORDS...
  local expected=$1; shift
  local got
  got=$(complete_words "$@")
  if [ "$got" = "$expected" ]; then passed=$((passed + 1)); else
    echo "FAILED: completing '$*': got '$got', expected '$expected'"; failures=$((failures + 1)); fi
}
cpus=$(nproc)
counts=$(printf '%s\n' 1 2 4 8 "$cpus" | sort -u | tr '\n' ' ')

check '--threads= ' subset-sums --th
check '--no-sum-line ' subset-sums --no
check '--progress ' subset-sums --progress --p
all='--bins= --exact --help --memory= --no-sum-line --progress --summary --threads= --version '
check "$all" subset-sums --
check "$all" subset-sums ''
check '--summary ' subset-sums --no-sum-line --su
check '--bins= ' subset-sums --b
check '--memory= ' subset-sums --m
check '1G 25% 4G 50% 75% ' subset-sums --memory =
check '1G ' subset-sums --memory 1
# bash splits --threads=N at the '=': the counts, after the '=' and after a space.
check "$counts" subset-sums --threads =
check "$(printf '%s\n' $counts | grep '^1' | tr '\n' ' ')" subset-sums --threads = 1
check "$counts" subset-sums --threads ''
# --bins likewise: its counts after the '=' and after a space, never the option names.
check '100 1000 500 ' subset-sums --bins =
check '500 ' subset-sums --bins = 5
check '100 1000 500 ' subset-sums --bins ''
check '100 1000 ' subset-sums --summary --bins 1
# After an option's number, the options again.
check '--progress ' subset-sums --bins 500 --pr
check '--no-sum-line ' subset-sums --threads 4 --no
# File names wherever no option is being completed: the input after <, a file for > or 2>, a word.
check 'FILES ' subset-sums '<' examples/tw
check 'FILES ' subset-sums --summary '<' ''
check 'FILES ' subset-sums '<'
check 'FILES ' subset-sums --progress 2 '>' ''
check 'FILES ' subset-sums examples/tw
check '--help ' subset-sums-plot --he
check '--help --log -h ' subset-sums-plot -
check '--log ' subset-sums-plot --l

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
