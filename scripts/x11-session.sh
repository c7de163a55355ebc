#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked test keyring, a
# virtual X server and a window manager, so clipboard, focus, hot-key and keyring
# tests meet the real services: scripts/x11-session.sh <command> [args...]
set -euo pipefail

if [[ ${TAVRA_IN_TEST_SESSION:-} != 1 ]]; then
    export TAVRA_IN_TEST_SESSION=1
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

keyring_dir=$(mktemp -d)
export XDG_DATA_HOME=$keyring_dir
export XDG_RUNTIME_DIR=$keyring_dir
printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets >/dev/null

openbox >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true; rm -rf "$keyring_dir"' EXIT
# Wait until the window manager owns the screen.
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

"$@"
