#!/usr/bin/env bash
# Builds the release configuration with benchmarks and runs them (arguments go to each program).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$DV_ROOT/buildtools/setup.sh"
dir="$DV_ROOT/build/bench"
dv_configure "$dir" -DDV_TEST_BUILD=OFF -DDV_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=
cmake --build "$dir" -j "$DV_JOBS"
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
