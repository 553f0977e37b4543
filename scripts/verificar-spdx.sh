#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Every source file of ours (C and C++, CMake, shell, Python) names its licence in its first lines.
# Prints each file that does not and fails; with --acrescentar, adds the line where it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

LINHA_SPDX='SPDX-License-Identifier: AGPL-3.0-or-later'

fontes() {
  git ls-files --cached --others --exclude-standard |
    grep -E '(\.(cpp|h|c|cmake|sh|py)|(^|/)CMakeLists\.txt|^\.ci/run|^completions/[^/]+)$' |
    while read -r f; do [ -f "$f" ] && echo "$f"; done
}

comentario() {
  case "$1" in
    *.cpp | *.h | *.c) echo "// $LINHA_SPDX" ;;
    *) echo "# $LINHA_SPDX" ;;
  esac
}

acrescentar() {
  local f="$1" linha
  linha="$(comentario "$f")"
  if head -c 2 "$f" | grep -q '^#!'; then
    sed -i "1a $linha" "$f"
  else
    sed -i "1i $linha" "$f"
  fi
}

faltam=0
while read -r f; do
  if ! head -n 3 "$f" | grep -qF "$LINHA_SPDX"; then
    if [ "${1:-}" = "--acrescentar" ]; then
      acrescentar "$f"
    else
      echo "sem a linha SPDX: $f" >&2
      faltam=$((faltam + 1))
    fi
  fi
done < <(fontes)

if [ "$faltam" -gt 0 ]; then
  echo "$faltam ficheiro(s) sem '$LINHA_SPDX' nas primeiras linhas." >&2
  exit 1
fi
