#!/usr/bin/env bash
# Installs what is missing, builds Tavra and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build"
exec "$root/build/bin/tavra" "$@"
