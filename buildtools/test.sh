#!/usr/bin/env bash
# Sets up, builds the fuzz targets and the sanitized test configuration, and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$DV_ROOT/buildtools/setup.sh"
# The libFuzzer targets first (clang, build/fuzz): CTest runs them from the test configuration.
fuzzdir="$DV_ROOT/build/fuzz"
dv_configure "$fuzzdir" -DDV_FUZZ_BUILD=ON -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$fuzzdir" -j "$DV_JOBS"
dir="$DV_ROOT/build/test"
dv_configure "$dir" -DDV_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=
cmake --build "$dir" -j "$DV_JOBS"
cd "$dir"
ctest --output-on-failure -j "$DV_JOBS" "$@"
