#!/usr/bin/env bash
# Runs the end-to-end tests of the real application under a private X display
# and D-Bus session with an unlocked keyring, in a fresh home folder.
# Usage: bash tests/e2e/run.sh [test files...]   (default: every *.test.mjs here)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export MENDREL_TEST_TMP="${MENDREL_TEST_TMP:-$root/build/test-tmp}"
mkdir -p "$MENDREL_TEST_TMP"
home=$(mktemp -d "$MENDREL_TEST_TMP/e2e-home-XXXXXX")
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# The app falls back to WebKit's shared-memory renderer where there is no GPU render node;
# with it, WebDriver screenshots of a freshly shown view stall. Keep the default renderer here.
export WEBKIT_DISABLE_DMABUF_RENDERER="${WEBKIT_DISABLE_DMABUF_RENDERER:-0}"
# Stand-ins start through the interpreter itself: a version manager's shim costs a second a start.
MENDREL_TEST_PYTHON=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null || echo python3)
export MENDREL_TEST_PYTHON
if (($# == 0)); then set -- tests/e2e/*.test.mjs; fi

# Inside the private session: unlock a new keyring with a throwaway password, then test.
inner='printf %s "e2e-$$" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
exec node --test --test-concurrency=1 "$@"'
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c "$inner" e2e "$@"
