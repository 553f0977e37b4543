#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Redraws docs/pelvaro.png and docs/pelvaro-dialogo.png: runs a copy of Pelvaro's test build (so that its
# clientes.json and ultimo_cliente.txt stay in a temporary folder) under Xvfb, driven by a
# script of steps. Usage: docs/capturas-pelvaro.sh [build folder]
set -eu
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$raiz/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$build/bin/pelvaro_roteiro" "$tmp/Pelvaro"
cp "$raiz/docs/pelvaro-clientes-exemplo.json" "$tmp/clientes.json"
cat > "$tmp/roteiro.txt" <<FIM
esperar 400
escrever campo_pesquisa ana
esperar 400
captura $raiz/docs/pelvaro.png
clicar botao_editar
esperar 400
captura $raiz/docs/pelvaro-dialogo.png
clicar botao_cancelar
esperar 200
clicar botao_fechar
FIM
mkdir -p "$tmp/xdg" && chmod 700 "$tmp/xdg"
XDG_RUNTIME_DIR="$tmp/xdg" PELVARO_ROTEIRO_TESTE="$tmp/roteiro.txt" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s '-screen 0 1024x768x24' "$tmp/Pelvaro"
