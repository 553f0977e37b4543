#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs every benchmark program of a build folder (default: build) and prints its figures.
# Best in a Release build on an idle machine: the load average is printed before each one.
# Arguments for a benchmark may be given in the environment, e.g. PAGES=40 for bench_scanner,
# BENCH_ARGS_bench_execucao_local="40 3 20 4".
set -uo pipefail
BUILD=${1:-build}
BIN="$BUILD/bin"
if [ ! -d "$BIN" ]; then
  echo "no $BIN: build first (make build)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

shopt -s nullglob
programas=("$BIN"/bench_*)
if [ ${#programas[@]} -eq 0 ]; then
  echo "no benchmark programs in $BIN" >&2
  exit 1
fi

falhas=0
for programa in "${programas[@]}"; do
  [ -f "$programa" ] && [ -x "$programa" ] || continue
  nome=$(basename "$programa")
  variavel="BENCH_ARGS_${nome}"
  argumentos=${!variavel:-}
  if [ "$nome" = bench_scanner ] && [ -z "$argumentos" ]; then argumentos="${PAGES:-40} ${ROUNDS:-1}"; fi
  echo "=== $nome $argumentos   ($(uptime | sed 's/.*load average/load average/'))"
  # shellcheck disable=SC2086
  if ! "$programa" $argumentos 2> >(grep -v "does not support" >&2); then
    echo "!!! $nome failed" >&2
    falhas=$((falhas + 1))
  fi
  echo
done
exit $((falhas > 0))
