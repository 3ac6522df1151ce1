#!/usr/bin/env bash
# Fails when a source file includes a header from a room above its own.
# Rooms of one rank stay independent of each other; each may use every lower rank.
# The GTK backend of the shell (src/platform/gtk) is private to the platform room:
# only the start-up in main, which picks the backend, includes one of its headers.
set -euo pipefail
cd "$(dirname "$0")/.."

rank_of() {
  case "$1" in
    base) echo 0 ;;
    platform) echo 1 ;;
    database | config) echo 2 ;;
    settings | workspace) echo 3 ;;
    github) echo 4 ;;
    agent | remote | updater | version_manager | export) echo 5 ;;
    main) echo 6 ;;
    test_seams) echo 7 ;;
    *) echo unknown ;;
  esac
}

backend_picker=src/main/startup.cpp

status=0
while IFS=: read -r file _ target; do
  if [[ $file == config/* ]]; then room=config; else room=${file#src/} && room=${room%%/*}; fi
  target_room=${target%%/*}
  own=$(rank_of "$room")
  theirs=$(rank_of "$target_room")
  if [[ $own == unknown || $theirs == unknown ]]; then
    echo "$file: room without a rank in scripts/check_includes.sh: $room -> $target_room"
    status=1
  elif [[ $room != "$target_room" ]] && ((theirs >= own)); then
    echo "$file: includes \"$target\" from a room at or above its own"
    status=1
  elif [[ $target == platform/gtk/* && $file != src/platform/gtk/* && $file != "$backend_picker" ]]; then
    echo "$file: includes \"$target\" of the GTK backend; only $backend_picker picks the backend"
    status=1
  fi
done < <(grep -rnoE '^#include "[a-z_]+/[^"]+"' src config | sed -E 's/#include "([^"]+)"/\1/')
exit $status
