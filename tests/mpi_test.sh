#!/usr/bin/env bash
# subset-sums-mpi against subset-sums: the same bytes as `subset-sums --no-sum-line` on 1, 2, 3
# and 7 ranks over a table of inputs and options (ranges and pieces made small, so that every
# rank walks several and some walk none), the tool's warnings and messages said once with its
# statuses, and a rank made to fail ending the job with a status other than 0 and nothing
# claimed complete.
# Usage: mpi_test.sh MPIEXEC MPI_PROGRAM TOOL
set -uo pipefail
mpiexec=$1 program=$2 tool=$3
# Every case on these rank counts; with SUBSET_SUMS_MPI_TEST_QUICK set (under ThreadSanitizer,
# whose ranks crawl) on 1 and 3 alone, and the walk of 2^30 entries left out.
rank_counts="1 2 3 7"
[ -n "${SUBSET_SUMS_MPI_TEST_QUICK:-}" ] && rank_counts="1 3"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0 passed=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

launch=("$mpiexec")
# Read whole, then searched: grep -q ends at the first match, and a writer still writing would die
# of SIGPIPE, failing the pipeline under pipefail.
if grep -qiE 'open ?mpi|openrte' <<<"$("$mpiexec" --version 2>&1)"; then
  # More ranks than cores, and as root (CI).
  launch+=(--oversubscribe)
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
run_mpi() {  # run_mpi RANKS KNOBS ARGS... < input: the program's stdout and stderr in scratch
  local ranks=$1 knobs=$2; shift 2
  SUBSET_SUMS_MPI_TESTING=$knobs "${launch[@]}" -n "$ranks" "$program" "$@" \
    >"$scratch/out" 2>"$scratch/err"
}

# Inputs: a name, the knobs (small ranges and pieces where the input is small enough that a
# walk of thousands of ranges stays quick), and the text.
small="range_entries=7 piece_entries=5 stored_levels=3"
random_values() {  # random_values N SEED LOW HIGH
  awk -v n="$1" -v seed="$2" -v low="$3" -v high="$4" 'BEGIN {
    srand(seed); printf "%d\n", n
    for (i = 0; i < n; i++) printf "%d\n", low + int(rand() * (high - low + 1)) }'
}
declare -A text knobs forms
add() { text[$1]=$3; knobs[$1]=$2; forms[$1]=$4; }
all='"" --summary --bins=7 --exact --exact_--summary'
counting='--summary --bins=1000 --exact_--summary'
add three "$small" "$(printf '3\n1 2 3\n')" "$all --bins=1"
add random "$small" "$(random_values 13 7 -2147483648 2147483647)" "$all"
add near_bounds "$small" "$(printf '9\n2147483647 2147483646 -2147483648 -2147483647 1 -1 5 1000000000 -7\n')" "$all --exact_--bins=5"
add repeated "$small" "$(random_values 16 3 -4 4)" "$all"
add ties "$small" "$(printf '8\n1 1 2 2 3 3 -6 -6\n')" "$all"
add short_input "$small" "$(printf '6\n4 -9 x 2\n')" '"" --summary --exact'
add no_count "" "" '"" --summary'
add zeros_64 "" "$(random_values 64 1 0 0)" '"" --summary --exact_--bins=5'
add one_to_300 "" "$(seq 0 300 | sed '1s/^0$/300/')" "--summary --bins=9 --exact_--summary"
add dense_40 "" "$(random_values 40 5 -1000 1000)" "$counting"
add wide_45 "" "$(for i in $(seq 0 14); do echo $((1 << i)) $((1 << i)) $((1 << i)); done | (echo 45; cat))" "$counting"
[ -z "${SUBSET_SUMS_MPI_TEST_QUICK:-}" ] &&
  add runs_30 "" "$(random_values 30 11 -2147483648 2147483647)" "--summary --exact_--bins=1000"

for name in "${!text[@]}"; do
  printf '%s' "${text[$name]}" >"$scratch/$name.txt"
  for form in ${forms[$name]}; do
    form=${form//\"/}
    read -r -a args <<<"${form//_/ }"
    "$tool" --no-sum-line "${args[@]}" <"$scratch/$name.txt" >"$scratch/want" 2>"$scratch/want_err"
    want_status=$?
    sed 's/^subset-sums:/subset-sums-mpi:/' "$scratch/want_err" >"$scratch/want_said"
    for ranks in $rank_counts; do
      case="$name '${args[*]}' on $ranks ranks"
      run_mpi "$ranks" "${knobs[$name]}" --threads=2 "${args[@]}" <"$scratch/$name.txt"
      status=$?
      if ! cmp -s "$scratch/want" "$scratch/out"; then fail "$case: stdout differs"; continue; fi
      if [ $((status != 0)) -ne $((want_status != 0)) ]; then
        fail "$case: status $status, the tool's $want_status"; continue
      fi
      # Each of the tool's lines once; the job's launcher may add its own.
      while IFS= read -r line; do
        if [ "$(grep -cxF -- "$line" "$scratch/err")" -ne 1 ]; then
          fail "$case: '$line' not said once"; continue 2
        fi
      done <"$scratch/want_said"
      passed=$((passed + 1))
    done
  done
done

# Bad input and bad options: the tool's message once and status 1 on every rank.
for case in "-5|" "2147483648|" "3 1 2 3|--bins=0" "3 1 2 3|--summary --bins=3" "3 1 2 3|--memory=x"; do
  input=${case%%|*}
  read -r -a args <<<"${case#*|}"
  echo "$input" | "$tool" --no-sum-line "${args[@]}" >/dev/null 2>"$scratch/want_err"
  said=$(sed 's/^subset-sums:/subset-sums-mpi:/' "$scratch/want_err")
  echo "$input" | run_mpi 3 "" "${args[@]}"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$scratch/out" ] || [ "$(grep -cxF -- "$said" "$scratch/err")" -ne 1 ]; then
    fail "'$input' with '${args[*]}': status $status, stdout $(wc -c <"$scratch/out") bytes, stderr: $(head -c 300 "$scratch/err")"
  else
    passed=$((passed + 1))
  fi
done

# A rank that fails (its memory run out, or killed, as the tests make it) ends the job with a
# status other than 0 and says so; the summary and the bins write nothing. The dense form is
# rank 0's alone.
for case in "random|fail_rank=1|--summary" "random|fail_rank=2|--bins=5" "random|fail_rank=1|" \
    "random|fail_rank=0|" "dense_40|fail_rank=0|--summary" "random|killed_rank=2|--summary" \
    "random|killed_rank=1|"; do
  IFS='|' read -r name knob form <<<"$case"
  read -r -a args <<<"$form"
  first=$("$tool" --no-sum-line "${args[@]}" <"$scratch/$name.txt" | head -n 1)
  run_mpi 3 "${knobs[$name]} $knob" "${args[@]}" <"$scratch/$name.txt"
  status=$?
  # The launcher says that a rank was killed, on either stream (MPICH's on stdout).
  said=out\ of\ memory
  [ "${knob%%=*}" = killed_rank ] && said=.
  if [ "$status" -eq 0 ] || ! grep -q -- "$said" "$scratch/err" "$scratch/out" ||
     { [ -n "$form" ] && grep -qxF -- "$first" "$scratch/out"; }; then
    fail "$knob in $name '$form': status $status, stdout $(wc -c <"$scratch/out") bytes, stderr: $(head -c 300 "$scratch/err")"
  else
    passed=$((passed + 1))
  fi
done

# The progress of the whole job on rank 0: stdout unchanged, the last line at 100%.
for form in --summary --bins=3 ""; do
  read -r -a args <<<"$form"
  "$tool" --no-sum-line "${args[@]}" <"$scratch/random.txt" >"$scratch/want"
  run_mpi 3 "$small" --progress "${args[@]}" <"$scratch/random.txt"
  if cmp -s "$scratch/want" "$scratch/out" && grep -q '100%' "$scratch/err"; then
    passed=$((passed + 1))
  else
    fail "--progress '$form': stdout or its last line: $(tail -c 300 "$scratch/err")"
  fi
done

# --output: the same bytes in the file; a write that fails there (a full disk) ends the job with
# the message and a status other than 0, where standard output through the launcher could not.
for form in --summary ""; do
  read -r -a args <<<"$form"
  "$tool" --no-sum-line "${args[@]}" <"$scratch/random.txt" >"$scratch/want"
  run_mpi 3 "$small" "${args[@]}" --output="$scratch/file" <"$scratch/random.txt"
  if [ $? -eq 0 ] && cmp -s "$scratch/want" "$scratch/file" && [ ! -s "$scratch/out" ]; then
    passed=$((passed + 1))
  else
    fail "--output '$form': the file differs"
  fi
  if [ -w /dev/full ]; then
    run_mpi 3 "$small" "${args[@]}" --output /dev/full <"$scratch/random.txt"
    status=$?
    if [ "$status" -ne 0 ] && grep -q 'subset-sums-mpi: write error: ' "$scratch/err"; then
      passed=$((passed + 1))
    else
      fail "--output /dev/full '$form': status $status, stderr: $(head -c 300 "$scratch/err")"
    fi
  fi
done
run_mpi 2 "" --summary --output="$scratch/no/such/folder" <"$scratch/random.txt"
status=$?
if [ "$status" -ne 0 ] && grep -q "subset-sums-mpi: cannot write '$scratch/no/such/folder': " "$scratch/err"; then
  passed=$((passed + 1))
else
  fail "--output into no folder: status $status"
fi

# --help and --version, on rank 0 alone.
run_mpi 2 "" --help </dev/null
if [ $? -eq 0 ] && [ "$(grep -c '^Usage: mpiexec' "$scratch/out")" -eq 1 ]; then
  passed=$((passed + 1))
else
  fail "--help"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
