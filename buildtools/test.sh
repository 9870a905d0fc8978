#!/usr/bin/env bash
# Sets up, builds the sanitized test configuration and the libFuzzer configuration (clang-14), and
# runs every test of both.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$DV_ROOT/buildtools/setup.sh"
dir="$DV_ROOT/build/test"
dv_configure "$dir" -DDV_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=
cmake --build "$dir" -j "$DV_JOBS"
fuzz="$DV_ROOT/build/fuzz"
dv_configure "$fuzz" -DDV_FUZZ_BUILD=ON -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$fuzz" -j "$DV_JOBS"
status=0
(cd "$dir" && ctest --output-on-failure -j "$DV_JOBS" "$@") || status=$?
(cd "$fuzz" && ctest --output-on-failure "$@") || status=$?
exit "$status"
