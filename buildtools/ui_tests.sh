#!/usr/bin/env bash
# Runs the tests labelled ui of a build folder inside one Xvfb display, serially (one pointer, one
# focus), with the toolkit kept away from the user's desktop settings. Further arguments go to ctest.
#   bash buildtools/ui_tests.sh build/test [-R Suite]
set -euo pipefail
dir="$1"
shift
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
cd "$dir"
env -u DISPLAY -u WAYLAND_DISPLAY \
  GDK_BACKEND=x11 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -L ui "$@"
