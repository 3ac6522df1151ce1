#!/usr/bin/env bash
# Runs the end-to-end tests of the real application, each lane under a private X display
# and D-Bus session with an unlocked keyring, in a fresh home folder.
# Usage: bash tests/e2e/run.sh [test files...]   (default: every *.test.mjs here)
#
# Files marked "// beside:" drive no keyboard or pointer of their own: they run in lanes of
# their own beside the others. Every other file runs in one lane, one file at a time.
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
BESIDE_LANES=${MENDREL_E2E_BESIDE_LANES:-3}

# Runs `files` one after another on display number `display` or the next free one.
lane() {
  local display=$1
  shift
  local home
  home=$(mktemp -d "$MENDREL_TEST_TMP/e2e-home-XXXXXX")
  mkdir -p "$home/.local/share" "$home/.config" "$home/.cache"
  # Inside the private session: unlock a new keyring with a throwaway password, then test.
  local inner='printf %s "e2e-$$" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
exec node --test --test-concurrency=1 "$@"'
  HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    xvfb-run -a -n "$display" -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c "$inner" e2e "$@"
}

alone=()
beside=()
for file; do
  if grep -q '^// beside:' "$file"; then beside+=("$file"); else alone+=("$file"); fi
done

# Beside lanes log to files, shown whole when they end so their lines do not interleave.
pids=()
logs=()
for ((index = 0; index < BESIDE_LANES && index < ${#beside[@]}; index++)); do
  files=()
  for ((next = index; next < ${#beside[@]}; next += BESIDE_LANES)); do files+=("${beside[next]}"); done
  log="$MENDREL_TEST_TMP/e2e-lane-$index.log"
  lane $((120 + 10 * index)) "${files[@]}" >"$log" 2>&1 &
  pids+=($!)
  logs+=("$log")
done

status=0
if ((${#alone[@]} > 0)); then lane 99 "${alone[@]}" || status=1; fi
for index in "${!pids[@]}"; do
  wait "${pids[index]}" || status=1
  echo "--- lane beside $index ---"
  cat "${logs[index]}"
done
exit $status
