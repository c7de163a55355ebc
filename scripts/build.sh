#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <build dir> [cmake options...]
# TAVRA_BUILD_TARGETS, when set, names the targets to build instead of all of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
shift

# The compiler cache is shared by every checkout on this machine.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
if [[ -n ${TAVRA_BUILD_TARGETS:-} ]]; then
    # shellcheck disable=SC2086 # a list of target names
    cmake --build "$build_dir" --target $TAVRA_BUILD_TARGETS
else
    cmake --build "$build_dir"
fi
