#!/usr/bin/env bash
# Builds Tavra's Debian package: scripts/package.sh [build dir]
# Installs what is missing, builds what the package holds, packs it with CPack (its library
# dependencies from dpkg-shlibdeps), checks it with lintian and prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}

bash "$root/scripts/deps.sh"
TAVRA_BUILD_TARGETS=installable bash "$root/scripts/build.sh" "$build_dir"
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build_dir"/tavra_*.deb | head -n 1)
# Only lintian's errors fail the package (it also warns that it runs as root, as CI does).
lintian --fail-on error "$deb"
echo "$deb"
