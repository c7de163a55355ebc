#!/usr/bin/env bash
# Installs what is missing, builds Tavra (the programs and their modules, not the tests) and
# starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
TAVRA_BUILD_TARGETS=installable bash "$root/scripts/build.sh" "$root/build"
exec "$root/build/bin/tavra" "$@"
