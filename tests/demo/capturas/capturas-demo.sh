#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Redraws docs/corvinel.png and docs/demo.png: runs the offline demo (scripts/demo.sh) under Xvfb
# in a temporary folder and drives Corvinel's window with clicks at fixed places of its layout
# (the X Test extension, through clicar_x11.c): load the Drive list, select all, process with the
# default action, decline the CSV copy, capture the summary.
#
#   bash tests/demo/capturas/capturas-demo.sh [BUILD_DIR]
#
# Needs xvfb-run, ImageMagick's import, a C compiler, libX11's headers and libXtst.so.6.
set -euo pipefail
raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
build="${1:-$raiz/build}"
case "$build" in /*) ;; *) build="$raiz/$build" ;; esac

if [ -z "${DENTRO_XVFB:-}" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  cc -O1 -o "$tmp/clicar_x11" "$raiz/tests/demo/capturas/clicar_x11.c" -lX11 -ldl
  mkdir -p "$tmp/xdg" && chmod 700 "$tmp/xdg"
  DENTRO_XVFB=1 TMP_CAPTURAS="$tmp" XDG_RUNTIME_DIR="$tmp/xdg" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s '-screen 0 1280x900x24' bash "${BASH_SOURCE[0]}" "$build"
  exit
fi

tmp="$TMP_CAPTURAS"
clicar="$tmp/clicar_x11"
titulo="Corvinel Web/Local V5.0"
unset BROWSER
DEMO_DIR="$tmp/demo" bash "$raiz/scripts/demo.sh" "$build" >"$tmp/demo.out" 2>&1 &
demo_pid=$!
terminar() {
  # Corvinel is the demo script's child; the script stops the emulator when Corvinel exits.
  local c
  c="$(pgrep -P "$demo_pid" -x Corvinel || true)"
  [ -n "$c" ] && kill -TERM "$c" 2>/dev/null || true
  wait "$demo_pid" 2>/dev/null || true
  cat "$tmp/demo.out"
}
trap terminar EXIT

# The window's place once it is centred, and a capture of the window alone.
"$clicar" "$titulo" >/dev/null
sleep 2
read -r wx wy ww wh <<<"$("$clicar" "$titulo")"
capturar() { import -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$1"; }

"$clicar" "$titulo" click 590 187            # Carregar lista de PDFs (authorises first)
for _ in $(seq 60); do
  [ -f "$tmp/demo/token_V5.json" ] && break
  sleep 0.5
done
sleep 3
capturar "$raiz/docs/corvinel.png"

"$clicar" "$titulo" click 69 654             # Selecionar todos
sleep 1
"$clicar" "$titulo" click 829 654            # Processar Selecionados
CLICAR_ESPERA_S=300 "$clicar" "Guardar CSV" >/dev/null  # the question at the end of the run
sleep 1
"$clicar" "Guardar CSV" key Escape           # no copy elsewhere
"$clicar" "Resumo" >/dev/null
sleep 1
capturar "$raiz/docs/demo.png"
"$clicar" "Resumo" key Return
sleep 1
