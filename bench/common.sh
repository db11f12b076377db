# The timing helpers of the bench scripts: sourced, with $work set to a scratch folder.

# Seconds the shell command takes, to the microsecond.
seconds() {
  local start=$EPOCHREALTIME
  bash -c "$1" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Runs the commands alternately N times; sets T[i] to the median seconds of the i-th.
pair() {
  local n=$1 i k
  shift
  for ((k = 1; k <= $#; k++)); do : >"$work/t$k"; done
  for ((i = 0; i < n; i++)); do
    for ((k = 1; k <= $#; k++)); do seconds "${!k}" >>"$work/t$k"; done
  done
  T=()
  for ((k = 1; k <= $#; k++)); do T[k]=$(median <"$work/t$k"); done
}
# Peak resident memory of a command, in kB.
peak() {
  /usr/bin/time -f "%M" -o "$work/rss" bash -c "exec $1" >/dev/null
  cat "$work/rss"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB (%.0f MiB)", k * 1024 / 1e6, k / 1024 }'; }
