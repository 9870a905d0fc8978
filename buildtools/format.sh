#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as the root .clang-format says, listing those
# that are not (the test command runs this), or with --fix rewrites them in place.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$DV_ROOT"

# The tracked files, listed once; a failing git (not installed, not a clone) stops the check
# instead of passing it over an empty list.
if ! command -v git >/dev/null 2>&1; then
  echo "format: git is not installed; run bash buildtools/setup.sh" >&2
  exit 2
fi
files=$(mktemp)
trap 'rm -f "$files"' EXIT
if ! git ls-files -z -- '*.cpp' '*.h' >"$files"; then
  echo "format: git ls-files failed in $DV_ROOT; the layout check needs a git clone" >&2
  exit 2
fi

if [ "${1:-}" = "--fix" ]; then
  xargs -0 -r clang-format --style=file -i <"$files"
  exit 0
fi
bad=$(xargs -0 -r -n 16 -P "$DV_JOBS" sh -c \
  'for f; do clang-format --style=file --dry-run -Werror --ferror-limit=1 "$f" >/dev/null 2>&1 || echo "$f"; done' sh <"$files")
if [ -n "$bad" ]; then
  echo "$bad"
  exit 1
fi
