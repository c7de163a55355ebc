#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the whole project, tests without a display;
#  2. the same build's x11 and keyring tests inside a virtual X session;
#  3. the modules without Qt Widgets (those without Qt and the application services) again under
#     AddressSanitizer and UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

bash "$root/scripts/deps.sh"

echo "== packages of the MCP client test"
(cd "$root/tests/mcp" && npm ci --no-audit --no-fund --loglevel=error) ||
    echo "npm ci failed: the MCP client test is left out"

echo "== build"
bash "$root/scripts/build.sh" "$root/build"

export QT_QPA_PLATFORM=offscreen
export OMP_THREAD_LIMIT=1
status=0

echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs" -LE 'x11|keyring') || status=1

echo "== x11 and keyring tests"
# One case at a time: they share the display's clipboard, keyboard, pointer and focus.
(cd "$root/build" && QT_QPA_PLATFORM=xcb bash "$root/scripts/x11-session.sh" \
    ctest --output-on-failure -j 1 -L 'x11|keyring' --no-tests=ignore) || status=1

echo "== sanitizer build of the modules without Qt Widgets"
bash "$root/scripts/build.sh" "$root/build-asan" -DTAVRA_NO_WIDGETS=ON -DTAVRA_SANITIZE=ON \
    -DTAVRA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" -LE 'x11|keyring') || status=1

exit $status
