#!/usr/bin/env bash
# Builds Mendrel and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
exec "$root/build/mendrel"
