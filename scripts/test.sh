#!/usr/bin/env bash
# Builds everything and runs every test: native, web UI and end-to-end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

# Test folders live beside the working tree, not on tmpfs, so the trash works.
export MENDREL_TEST_TMP="$root/build/test-tmp"
rm -rf "$MENDREL_TEST_TMP" && mkdir -p "$MENDREL_TEST_TMP"

status=0
bash scripts/check_includes.sh || status=1
# A private display and session bus: clipboard, default-handler and file-manager
# tests use them, and nothing reaches the user's desktop.
(cd build && xvfb-run -a dbus-run-session -- ctest --output-on-failure -j"$(nproc)") || status=1
if [ -f frontend/package.json ]; then
  (cd frontend && npm run lint --silent) || status=1
  (cd frontend && npm run format:check --silent) || status=1
  # The bridge is checked against the command names CTest wrote above: missing, the check fails.
  (cd frontend && MENDREL_COMMAND_NAMES="$root/build/command-names.txt" npm test --silent) || status=1
  # Reading must stay linear in WebKitGTK's engine, which Node's cannot show.
  (cd frontend && node scaling/check.mjs) || status=1
fi
bash tests/e2e/run.sh || status=1
exit $status
