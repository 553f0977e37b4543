#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Kills a mover run from the disk to another file system at N random moments (default 100), and
# checks after each second run that every document was filed once and no hidden copy is left.
#   scripts/fiabilidade-morte.sh [N] [FICHEIROS] [PASTA_NOUTRO_SISTEMA]
# The base goes under PASTA_NOUTRO_SISTEMA (default: a folder in /dev/shm); give a mounted FAT,
# exFAT or NTFS folder to measure those.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target fiabilidade_morte_mover corvinel-arquivar >/dev/null
origem_pai=$(mktemp -d "${TMPDIR:-/var/tmp}/corvinel-morte-XXXXXX")
base_pai=$(mktemp -d "${3:-/dev/shm}/corvinel-morte-XXXXXX")
trap 'rm -rf "$origem_pai" "$base_pai"' EXIT
if [ "$(stat -c %d "$origem_pai")" = "$(stat -c %d "$base_pai")" ]; then
  echo "origem e base no mesmo sistema de ficheiros: nada a medir" >&2
  exit 2
fi
QT_QPA_PLATFORM=offscreen build/bin/fiabilidade_morte_mover "${1:-100}" "$origem_pai" "$base_pai" "${2:-12}"
