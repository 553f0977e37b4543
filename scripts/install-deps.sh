#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Installs every Debian package that building, testing, formatting, linting, benchmarking, fuzzing and the demo need.
# Idempotent: packages already present are skipped; apt lists are fetched only when missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-networkauth-dev libqt6opengl6-dev libqt6sql6-sqlite
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjbig2dec0-dev libjpeg-dev
  libopenjp2-7-dev libgumbo-dev libmujs-dev zlib1g-dev
  libzbar-dev libzxing-dev libqrencode-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  xvfb xauth x11-apps imagemagick fonts-dejavu-core fonts-liberation2 xdg-utils
  debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream inotify-tools
  fuse3 fusefat exfat-fuse exfatprogs ntfs-3g dosfstools ccache
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# Fetch the package lists only when they are missing (a fresh machine) or the install fails on stale ones.
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then
  $SUDO apt-get update
fi
echo "A instalar: ${missing[*]}"
if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
