#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine and builds everything.
# Quick when all is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libkeybinder-3.0-dev libsecret-1-dev
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libpq-dev libre2-dev libbrotli-dev
  libicu-dev
  libgtest-dev cmake g++ lld pkg-config make libgl1-mesa-dri xvfb xauth webkit2gtk-driver
  gnome-keyring libglib2.0-bin dbus-x11 dbus-daemon at-spi2-core openbox xdotool x11-utils
  desktop-file-utils appstream bubblewrap
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  postgresql curl ca-certificates openssl python3 python3-psycopg2
  pandoc chromium weasyprint poppler-utils unzip libjavascriptcoregtk-4.0-bin
  fonts-wqy-microhei
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
# Any working node and npm will do; Debian's are the fallback.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci in the folder when its lock file is newer than what is installed.
install_node_packages() {
  if [ ! -d "$1/node_modules" ] || [ "$1/package-lock.json" -nt "$1/node_modules/.package-lock.json" ]; then
    (cd "$1" && npm ci --no-audit --no-fund)
  fi
}

if [ -f frontend/package.json ]; then
  install_node_packages frontend
  (cd frontend && npm run build --silent)
fi
# Pandoc 3 for the export tests, run by Node.
install_node_packages tests/export/pandoc3

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
