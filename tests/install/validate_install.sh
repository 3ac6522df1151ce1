#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a packager would, and checks what
# landed there: the executable, the icons, and a desktop entry and AppStream
# metainfo that pass their validators.
set -euo pipefail
build=$1
id=app.mendrel.desktop
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/mendrel"
for size in 16 32 48 64 128 256; do
  test -s "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
done
test -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg"

entry="$prefix/share/applications/$id.desktop"
desktop-file-validate "$entry"
grep -qx "Icon=$id" "$entry"
grep -qx "Exec=mendrel" "$entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
