#!/bin/bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The systemd user units as the package installs them, but pointing at this build's programs, checked by
# `systemd-analyze verify` (any complaint fails, an unknown key included); the watcher's unit runs
# `corvinel-arquivar --vigiar --todos`, restarts after a failure but not after a usage error, and writes to the
# journal. Skipped (77) where systemd-analyze is missing.
#   verificar_unidades.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
fonte=$1
build=$(cd "$2" && pwd -P)
command -v systemd-analyze >/dev/null || { echo "SKIPPED: no systemd-analyze"; exit 77; }
[ -x "$build/bin/corvinel-arquivar" ] || { echo "FAIL: $build/bin/corvinel-arquivar is missing" >&2; exit 1; }
tmp=$(mktemp -d /tmp/corvinel-unidades.XXXXXX) || exit 1
trap 'rm -rf "$tmp"' EXIT
falhas=0
erro() {
  printf 'FAIL: %s\n' "$*" >&2
  falhas=$((falhas + 1))
}

for u in "$fonte"/packaging/*.service.in; do
  sed "s|@CMAKE_INSTALL_FULL_BINDIR@|$build/bin|g" "$u" >"$tmp/$(basename "$u" .in)"
done
cp "$fonte"/packaging/*.timer "$tmp/"
unidades=("$tmp"/*.service "$tmp"/*.timer)
[ -f "$tmp/corvinel-arquivar-vigia.service" ] || erro "no corvinel-arquivar-vigia.service.in in packaging/"
# The manual pages are installed only with the package: their check is left out.
queixas=$(cd "$tmp" && systemd-analyze verify --man=no "${unidades[@]}" 2>&1) || erro "systemd-analyze verify failed"
[ -z "$queixas" ] || erro "systemd-analyze verify: $queixas"

vigia=$tmp/corvinel-arquivar-vigia.service
valor() { sed -n "s/^$1=//p" "$vigia"; }
[ "$(valor ExecStart)" = "$build/bin/corvinel-arquivar --vigiar --todos" ] || erro "ExecStart=$(valor ExecStart)"
[ "$(valor Restart)" = on-failure ] || erro "Restart=$(valor Restart)"
[ "$(valor RestartPreventExitStatus)" = 2 ] || erro "RestartPreventExitStatus=$(valor RestartPreventExitStatus)"
[ "$(valor StandardOutput)" = journal ] && [ "$(valor StandardError)" = journal ] || erro "output not to the journal"
[ "$(valor WantedBy)" = default.target ] || erro "WantedBy=$(valor WantedBy)"

if [ "$falhas" -ne 0 ]; then
  echo "$falhas check(s) of the units failed" >&2
  exit 1
fi
echo "units checked: $(cd "$tmp" && echo *)"
