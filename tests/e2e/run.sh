#!/usr/bin/env bash
# Runs the end-to-end tests of the real application in parallel lanes. Each lane has its own
# X display (so its own keyboard, pointer, focus and clipboard), D-Bus session with an unlocked
# keyring, and home folder; lanes take the next file from one queue until it is empty.
# Usage: bash tests/e2e/run.sh [test files...]   (default: every *.test.mjs here)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export MENDREL_TEST_TMP="${MENDREL_TEST_TMP:-$root/build/test-tmp}"
mkdir -p "$MENDREL_TEST_TMP"
# The app falls back to WebKit's shared-memory renderer where there is no GPU render node;
# with it, WebDriver screenshots of a freshly shown view stall. Keep the default renderer here.
export WEBKIT_DISABLE_DMABUF_RENDERER="${WEBKIT_DISABLE_DMABUF_RENDERER:-0}"
# Stand-ins start through the interpreter itself: a version manager's shim costs a second a start.
MENDREL_TEST_PYTHON=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null || echo python3)
export MENDREL_TEST_PYTHON
if (($# == 0)); then set -- tests/e2e/*.test.mjs; fi
lanes=${MENDREL_E2E_LANES:-4}
((lanes > $#)) && lanes=$#

# The queue: larger files first, so that no long file starts last and holds one lane alone.
queue=$(mktemp -d "$MENDREL_TEST_TMP/e2e-queue-XXXXXX")
ls -S "$@" >"$queue/files"
echo 0 >"$queue/next"

lane() {
  local index=$1 home
  home=$(mktemp -d "$MENDREL_TEST_TMP/e2e-home-XXXXXX")
  mkdir -p "$home/.local/share" "$home/.config" "$home/.cache"
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    xvfb-run -a -n $((99 + 10 * index)) -s "-screen 0 1920x1080x24" \
    dbus-run-session -- bash tests/e2e/lane.sh "$queue" "$index"
}

pids=()
for ((index = 0; index < lanes; index++)); do
  # Each lane prints one line per file to fd 3, the terminal; the rest goes to its log.
  lane "$index" 3>&1 >"$queue/lane-$index.log" 2>&1 &
  pids+=($!)
done
status=0
for index in "${!pids[@]}"; do
  wait "${pids[index]}" || status=1
  echo "--- lane $index ---"
  cat "$queue/lane-$index.log"
done
exit $status
