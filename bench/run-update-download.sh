#!/bin/bash
# Serves a package of $1 MB (default 200) from the updater's loopback stand-in and fetches it
# with `curl -o`, then with the updater's download (bench/update_download_bench.cpp).
# Usage: bash bench/run-update-download.sh [MB]   (after the build)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-200}
work=$(mktemp -d "${MENDREL_TEST_TMP:-build}/update-bench-XXXXXX")

head -c $((size_mb * 1000 * 1000)) /dev/urandom > "$work/package"
sha=$(sha256sum "$work/package" | cut -d' ' -f1)
size=$(stat -c %s "$work/package")

coproc STAND_IN { python3 tests/updater/feed_stand_in.py; }
trap 'kill "$STAND_IN_PID"; rm -rf "$work"' EXIT
read -r port <&"${STAND_IN[0]}"
url="http://127.0.0.1:$port/files/package"
curl -s -X PUT --data-binary "@$work/package" "$url" > /dev/null

# Alternating runs; on a busy machine compare the best of each.
for run in 1 2 3 4 5; do
  curl_time=$(curl -s -o "$work/curl-copy" -w '%{time_total}' "$url")
  echo "curl -o: ${curl_time} s"
  build/update_download_bench "$url" "$sha" "$size" "$work/data"
done
