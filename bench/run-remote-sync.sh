#!/bin/bash
# Sync pass timings against the project stand-in over PostgreSQL 15 on loopback
# (bench/remote_sync_bench.cpp). Usage: bash bench/run-remote-sync.sh   (after the build)
set -euo pipefail
cd "$(dirname "$0")/.."
MENDREL_SOURCE_DIR=$(pwd) build/remote_sync_bench
