#!/bin/sh
# Runs a libFuzzer target for a while from a fixed seed.
# run_fuzzer.sh <binary> <scratch folder for new inputs> <seed corpus> <seconds>
# Exits 77 when the fuzz build has not made the binary.
# The fuzzer's progress lines go to a log in the scratch folder; on a failure the end of the log
# (the report) and every input the fuzzer kept as an artifact are printed in hex, so a failure seen
# only in a CI log can be replayed.
set -eu
bin=$1
found=$2
corpus=$3
seconds=$4
if [ ! -x "$bin" ]; then
  echo "fuzz target not built: $bin (buildtools/fuzz.sh builds build/fuzz)"
  exit 77
fi
rm -rf "$found"
mkdir -p "$found/new" "$found/artifacts"
log="$found/fuzz.log"
# New inputs go to the scratch folder, never into the corpus in the repository.
status=0
"$bin" -seed=1 -error_exitcode=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$found/artifacts/" "$found/new" "$corpus" \
  >"$log" 2>&1 || status=$?
grep -E '^(Done|stat::)' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzz target failed with exit code $status; the end of its log:"
  tail -n 80 "$log"
  for artifact in "$found"/artifacts/*; do
    [ -f "$artifact" ] || continue
    echo "artifact $(basename "$artifact"), $(wc -c <"$artifact") bytes, in hex:"
    od -An -v -tx1 "$artifact" | tr -d ' \n' | fold -w 128
    echo
  done
fi
exit "$status"
