#!/usr/bin/env bash
# Start-up and memory benchmark of build/mendrel against the bare reference window.
# Usage: bash bench/run-startup.sh [runs]   (after bash scripts/setup.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$root/build/startup_bench" "$root/build/mendrel" "$root/build/bench_reference_window" "${1:-10}"
