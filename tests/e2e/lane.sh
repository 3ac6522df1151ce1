#!/usr/bin/env bash
# One lane of run.sh, inside its private display and session: takes files from the shared queue
# and runs each with Node's test runner until the queue is empty. Fails when any file failed.
# Usage: bash tests/e2e/lane.sh QUEUE_FOLDER LANE_INDEX
set -uo pipefail
queue=$1 index=$2
# A new keyring unlocked with a throwaway password.
printf %s "e2e-$$" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true

# Prints the next file of the queue, or nothing once it is empty.
take() {
  (
    flock 9
    local next
    next=$(<"$queue/next")
    echo $((next + 1)) >"$queue/next"
    sed -n "$((next + 1))p" "$queue/files"
  ) 9>"$queue/lock"
}

status=0
while file=$(take) && [ -n "$file" ]; do
  started=$SECONDS
  if node --test --test-concurrency=1 "$file"; then result=ok; else result=FAILED status=1; fi
  # One line per file on the terminal, so a long run shows its progress.
  echo "lane $index: $result $file ($((SECONDS - started)) s)" >&3
done
exit $status
