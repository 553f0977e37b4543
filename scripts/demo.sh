#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# The offline demonstration: Corvinel against a local Google Drive emulator, no Google account and
# no network needed.
#
#   bash scripts/demo.sh [BUILD_DIR]        (make demo)
#
# Lays out a fresh working folder BUILD_DIR/demo (sample PDFs, clientes.json, web_config.txt, an
# OAuth client file pointing at the emulator, a local sample folder), starts the emulator seeded
# with the client's Drive folders, then starts Corvinel in that folder with
# CORVINEL_DRIVE_API_ROOT set to the emulator. The emulator stops when Corvinel exits.
# Environment: DEMO_DIR (working folder, default BUILD_DIR/demo), BROWSER (see docs/demo.md),
# EMULADOR_OPCOES (options for the emulator, e.g. "--hostil"; see docs/drive-emulador.md).
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$raiz/$build" ;; esac
bin="$build/bin"
demo="${DEMO_DIR:-$build/demo}"

for p in Corvinel Pelvaro corvinel-drive-emulador corvinel-demo-amostras; do
  if [ ! -x "$bin/$p" ]; then
    echo "demo: $bin/$p is missing; build first (make build)" >&2
    exit 1
  fi
done

# A fresh folder every time: the emulator keeps its Drive in memory, so an authorisation or a
# state left by an earlier demonstration would not match it.
rm -rf "$demo"
mkdir -p "$demo"
"$bin/corvinel-demo-amostras" "$demo"

# Corvinel looks for Pelvaro and ultimo_cliente.txt beside its own executable and for
# clientes.json in its working directory: both programs live in the demo folder, so that
# "Gerir Clientes" edits the demonstration's registry. Hard links when possible, else copies.
for p in Corvinel Pelvaro; do
  ln -f "$bin/$p" "$demo/$p" 2>/dev/null || cp -f "$bin/$p" "$demo/$p"
done

emulador_pid=
parar_emulador() {
  if [ -n "$emulador_pid" ] && kill -0 "$emulador_pid" 2>/dev/null; then
    kill -TERM "$emulador_pid" 2>/dev/null || true
    wait "$emulador_pid" 2>/dev/null || true
  fi
}
trap parar_emulador EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck disable=SC2086  # the options are words
"$bin/corvinel-drive-emulador" ${EMULADOR_OPCOES:-} "$demo/amostras/semente.json" >"$demo/emulador.porta" 2>"$demo/emulador.log" &
emulador_pid=$!
porta=
for _ in $(seq 100); do
  porta="$(head -n 1 "$demo/emulador.porta" 2>/dev/null || true)"
  [ -n "$porta" ] && break
  if ! kill -0 "$emulador_pid" 2>/dev/null; then
    echo "demo: the Drive emulator did not start:" >&2
    cat "$demo/emulador.log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$porta" ]; then
  echo "demo: the Drive emulator gave no port" >&2
  exit 1
fi
"$bin/corvinel-demo-amostras" --credenciais "$demo" "$porta"
export CORVINEL_DRIVE_API_ROOT="http://127.0.0.1:$porta"

# The emulator's consent page grants at once and redirects to Corvinel's loopback listener, so
# any browser finishes the authorisation. Where no browser is installed (a bare X server, a
# container), xdg-open would fail after Corvinel has handed it the address, and Corvinel would
# wait for the answer for ever: then a stand-in "browser" fetches the page and follows the
# redirect. A BROWSER already set is left alone.
tem_navegador() {
  [ -n "$(xdg-mime query default x-scheme-handler/http 2>/dev/null || true)" ] && return 0
  local b
  for b in x-www-browser firefox firefox-esr chromium chromium-browser google-chrome \
           google-chrome-stable microsoft-edge brave-browser epiphany konqueror falkon; do
    command -v "$b" >/dev/null 2>&1 && return 0
  done
  return 1
}
if [ -z "${BROWSER:-}" ] && ! tem_navegador; then
  export BROWSER="$raiz/scripts/demo-navegador.sh"
  echo "demo: no web browser found; the emulator's consent page will be visited by $BROWSER"
fi

cat <<EOF
demo: Drive emulator on $CORVINEL_DRIVE_API_ROOT (CORVINEL_DRIVE_API_ROOT)
demo: working folder $demo
demo:   Drive client "Padaria Lusitana, Lda": origin 1DemoFaturasRecebidas, base 1DemoArquivo
demo:   local client "Oficina Horizonte": $demo/Oficina Horizonte/{Faturas,Arquivo}
demo: starting Corvinel; the emulator stops when it exits
EOF
cd "$demo"
status=0
./Corvinel || status=$?
exit "$status"
