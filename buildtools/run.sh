#!/usr/bin/env bash
# Sets up, builds the release configuration, and runs the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$DV_ROOT/buildtools/setup.sh"
dir="$DV_ROOT/build/release"
dv_configure "$dir" -DDV_TEST_BUILD=OFF -DCMAKE_BUILD_TYPE=
cmake --build "$dir" -j "$DV_JOBS"

if [ -x "$dir/app/dorvane" ]; then
  exec "$dir/app/dorvane" "$@"
elif [ -x "$dir/examples/render_sketch" ]; then
  exec "$dir/examples/render_sketch" "$@"
else
  echo "Built the release configuration in $dir."
  echo "Nothing to run yet: neither the application nor the example renderer exists."
fi
