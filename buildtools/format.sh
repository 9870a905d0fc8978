#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as the root .clang-format says, listing those
# that are not (the test command runs this), or with --fix rewrites them in place.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$DV_ROOT"

if [ "${1:-}" = "--fix" ]; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --style=file -i
  exit 0
fi
bad=$(git ls-files -z -- '*.cpp' '*.h' |
  xargs -0 -r -n 16 -P "$DV_JOBS" sh -c \
    'for f; do clang-format --style=file --dry-run -Werror --ferror-limit=1 "$f" >/dev/null 2>&1 || echo "$f"; done' sh)
if [ -n "$bad" ]; then
  echo "$bad"
  exit 1
fi
