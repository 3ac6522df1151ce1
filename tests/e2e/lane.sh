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

# Each file finds the pointer where a new display has it, over the middle of the screen: keys go
# to the window under it, and a file before may have left it anywhere.
centre_pointer() {
  local width height
  read -r width height < <(xdotool getdisplaygeometry)
  xdotool mousemove --sync $((width / 2)) $((height / 2))
}

status=0
while file=$(take) && [ -n "$file" ]; do
  started=$SECONDS
  centre_pointer
  # A file whose app hangs ends after a quarter of an hour instead of holding the run.
  if timeout --kill-after=10 900 node --test --test-concurrency=1 "$file"; then result=ok; else result=FAILED status=1; fi
  # One line per file on the terminal, so a long run shows its progress.
  echo "lane $index: $result $file ($((SECONDS - started)) s)" >&3
done
exit $status
