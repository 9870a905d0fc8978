#!/bin/sh
# Runs a libFuzzer target for a while from a fixed seed.
# run_fuzzer.sh <binary> <scratch folder for new inputs> <seed corpus> <seconds>
# Exits 77 (skipped) when the fuzz build has not made the binary.
set -eu
bin=$1
found=$2
corpus=$3
seconds=$4
if [ ! -x "$bin" ]; then
  echo "fuzz target not built: $bin (buildtools/test.sh builds build/fuzz)"
  exit 77
fi
rm -rf "$found"
mkdir -p "$found"
# New inputs go to the scratch folder, never into the corpus in the repository.
exec "$bin" -seed=1 -error_exitcode=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$found" "$corpus"
