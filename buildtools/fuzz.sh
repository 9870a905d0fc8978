#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each one from a fixed seed over
# its seed corpus for DV_FUZZ_SECONDS (default 30) seconds, targets side by side within DV_JOBS.
# Each run may take at most 10 s per input and 2 GB of memory; a crash or leak fails the command,
# and the input that caused it is kept in build/fuzz/found/<target>/artifacts (and printed in hex).
# Ends with the phase table of the last test and fuzz commands (build/ci_times.txt).
#   bash buildtools/fuzz.sh [target...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
source "$DV_ROOT/buildtools/phases.sh"

seconds=${DV_FUZZ_SECONDS:-30}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then seconds=30; fi
dv_phases_begin "$DV_ROOT/build/ci_phases_fuzz.tsv"
status=0

dv_phase "set-up" bash "$DV_ROOT/buildtools/setup.sh" || dv_phases_finish 1
dir="$DV_ROOT/build/fuzz"
dv_configure "$dir" -DDV_FUZZ_BUILD=ON -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 || dv_phases_finish 1
dv_phase "build: fuzz" cmake --build "$dir" -j "$DV_JOBS" || dv_phases_finish 1

# One line per target: "<name> <corpus folder>"; arguments pick targets by name.
list="$dir/runs.txt"
: >"$list"
while read -r name corpus; do
  [ -n "$name" ] || continue
  if [ "$#" -gt 0 ]; then
    keep=0
    for want in "$@"; do [ "$want" = "$name" ] && keep=1; done
    [ "$keep" -eq 1 ] || continue
  fi
  echo "$name $corpus" >>"$list"
done <"$dir/fuzz_targets.txt"
rm -rf "$dir/found"
mkdir -p "$dir/found"
export DV_ROOT DV_FUZZ_DIR=$dir DV_FUZZ_SECONDS=$seconds
# Each target's output goes to found/<name>.out; the failed ones are printed after all ran.
dv_phase "fuzz runs ($(wc -l <"$list") targets, ${seconds} s each)" \
  xargs -a "$list" -P "$DV_JOBS" -L 1 bash -c '
    name=$1 corpus=$2
    if sh "$DV_ROOT/fuzz/run_fuzzer.sh" "$DV_FUZZ_DIR/fuzz/$name" "$DV_FUZZ_DIR/found/$name" \
        "$corpus" "$DV_FUZZ_SECONDS" >"$DV_FUZZ_DIR/found/$name.out" 2>&1; then
      echo "fuzz: $name passed"
    else
      echo "fuzz: $name FAILED"
      cat "$DV_FUZZ_DIR/found/$name.out"
      exit 1
    fi' fuzz || status=1
dv_phases_finish $status
