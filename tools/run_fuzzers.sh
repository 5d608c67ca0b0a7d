#!/usr/bin/env bash
# Runs the libFuzzer binaries in DIR; fails on the first crash, leak or time-out of any of them.
#   run_fuzzers.sh DIR [SECONDS]                       each target SECONDS (default 15) from its committed
#                                                      corpus, which stays as it is (what CI runs)
#   run_fuzzers.sh --campaign MINUTES DIR [NAME...]    each target (or the named ones) MINUTES, then its
#                                                      corpus under tests/fuzz_corpus/NAME is replaced by the
#                                                      old and the new inputs minimised together (-merge=1)
# Each line ends with the target's executions and executions per second.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
campaign=0
if [ "${1:-}" = "--campaign" ]; then
  campaign=1
  minutes=${2:?usage: run_fuzzers.sh --campaign MINUTES DIR [NAME...]}
  seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
  dir=${3:?usage: run_fuzzers.sh --campaign MINUTES DIR [NAME...]}
  shift 3
else
  dir=${1:?usage: run_fuzzers.sh DIR [SECONDS]}
  seconds=${2:-15}
  shift $(($# > 1 ? 2 : 1))
fi
names=("$@")

stat() {  # log name: a final statistic that -print_final_stats=1 wrote
  awk -v key="stat::$2:" '$1 == key { print $2 }' "$1" | tail -1
}

# Replaces the committed corpus by the minimal set that covers it and the inputs found in new.
merge_corpus() {  # fuzzer corpus new work
  local merged=$4/merged
  mkdir -p "$merged"
  "$1" -merge=1 -rss_limit_mb=2048 -timeout=10 "$merged" "$2" "$3" >"$4/merge.log" 2>&1
  rm -rf "$2"
  mkdir -p "$2"
  cp "$merged"/* "$2"/ 2>/dev/null || true
}

count=0
failed=0
for fuzzer in "$dir"/*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  if [ ${#names[@]} -gt 0 ] && [[ " ${names[*]} " != *" $name "* ]]; then continue; fi
  work=$(mktemp -d)
  corpus=$root/tests/fuzz_corpus/$name
  [ "$campaign" -eq 1 ] && mkdir -p "$corpus"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  mkdir -p "$work/new"
  echo "fuzz: $name for ${seconds}s"
  if "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work/new" "${seeds[@]}" >"$work/log" 2>&1; then
    echo "fuzz: $name passed: $(stat "$work/log" number_of_executed_units) executions," \
         "$(stat "$work/log" average_exec_per_sec)/s"
    if [ "$campaign" -eq 1 ]; then
      merge_corpus "$fuzzer" "$corpus" "$work/new" "$work"
      echo "fuzz: $name corpus: $(find "$corpus" -type f | wc -l) inputs, $(du -sk "$corpus" | cut -f1) KiB"
    fi
  else
    echo "fuzz: $name FAILED"; tail -50 "$work/log"; failed=$((failed + 1))
  fi
  rm -rf "$work"
  count=$((count + 1))
done
echo "fuzz: $count targets run, $failed with findings"
[ "$failed" -eq 0 ]
