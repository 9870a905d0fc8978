# Sourced by the build scripts: the repository root, build folders and ccache settings.
DV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel jobs: every core, unless DV_JOBS is set in the environment (a positive number).
if ! [[ "${DV_JOBS:-}" =~ ^[1-9][0-9]*$ ]]; then
  DV_JOBS=$(nproc)
fi
# Paths are made relative to the root so that clean clones share the compiler cache.
export CCACHE_BASEDIR="$DV_ROOT"
export CCACHE_NOHASHDIR=true
# The precompiled header of the test sources is rebuilt with a new time on each build: its
# defines and times must not keep the sources that use it from hitting the cache.
export CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime

# dv_configure <build-folder> <cmake options...>: configure once; later runs let Ninja decide.
dv_configure() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$DV_ROOT" -B "$dir" -G Ninja "$@"
  fi
}
