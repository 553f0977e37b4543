#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Stand-in web browser of the offline demonstration (scripts/demo.sh sets BROWSER to it where no
# browser is installed): visits a plain-HTTP address and follows its redirects, as a browser does
# with the Drive emulator's consent page, which grants at once and redirects to Corvinel's
# loopback listener. Bash only (/dev/tcp), so it needs no HTTP client.
#
#   demo-navegador.sh URL
set -euo pipefail

# One GET; prints the Location header of the answer (empty when there is none).
visitar() {
  local resto="${1#http://}" anfitriao caminho servidor porta linha destino=
  anfitriao="${resto%%/*}"
  if [ "$anfitriao" = "$resto" ]; then caminho=/; else caminho="/${resto#*/}"; fi
  servidor="${anfitriao%:*}"
  porta="${anfitriao##*:}"
  [ "$servidor" = "$anfitriao" ] && porta=80
  exec 3<>"/dev/tcp/$servidor/$porta"
  printf 'GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: corvinel-demo\r\nConnection: close\r\n\r\n' \
    "$caminho" "$anfitriao" >&3
  while IFS= read -r -t 30 linha <&3; do
    linha="${linha%$'\r'}"
    [ -z "$linha" ] && break
    case "${linha,,}" in location:*) destino="${linha#*:}"; destino="${destino# }" ;; esac
  done
  cat <&3 >/dev/null || true
  exec 3<&-
  printf '%s' "$destino"
}

url="${1:?usage: demo-navegador.sh URL}"
for _ in 1 2 3 4 5; do
  case "$url" in
    http://*) ;;
    *) echo "demo-navegador: only plain http addresses: $url" >&2; exit 1 ;;
  esac
  proximo="$(visitar "$url")"
  [ -z "$proximo" ] && exit 0
  url="$proximo"
done
