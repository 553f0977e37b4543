#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Starts an installed Corvinel program, called by its name on the PATH (corvinel, pelvaro, corvinel-arquivar), on
# its user's working folder: $CORVINEL_PASTA, or ~/Corvinel, made owner-only the first time. The programs keep
# every file there (clientes.json, ultimo_cliente.txt, web_config.txt, the Google files, temp/), since the folder
# they are installed in is not the user's to write.
set -eu

aqui=$(dirname "$(readlink -f "$0")")
case ${0##*/} in
  corvinel) programa=Corvinel ;;
  pelvaro) programa=Pelvaro ;;
  corvinel-arquivar) programa=corvinel-arquivar ;;
  *)
    printf 'corvinel: este lançador não conhece o programa %s\n' "${0##*/}" >&2
    exit 2
    ;;
esac

# A folder chosen on the command line, or a question that needs none (help, version), goes as it is.
for argumento in "$@"; do
  case $argumento in
    --) break ;;
    --pasta | --pasta=* | -pasta | -pasta=* | -h | --help | -help | --ajuda | -ajuda | --version | -version)
      exec "$aqui/$programa" "$@"
      ;;
  esac
done

pasta=${CORVINEL_PASTA:-}
if [ -z "$pasta" ]; then
  if [ -z "${HOME:-}" ]; then
    printf '%s: defina CORVINEL_PASTA ou HOME: não há pasta de trabalho\n' "${0##*/}" >&2
    exit 2
  fi
  pasta=$HOME/Corvinel
fi
if [ ! -d "$pasta" ]; then
  if ! (umask 077 && mkdir -p -- "$pasta"); then
    printf '%s: não foi possível criar a pasta de trabalho %s\n' "${0##*/}" "$pasta" >&2
    exit 2
  fi
fi
exec "$aqui/$programa" --pasta "$pasta" "$@"
