#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds the libFuzzer targets with clang in their own build folder and runs each for a bounded
# time, then prints the executions and any findings.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_BUILD    build folder (default build-fuzz)
#   FUZZ_TARGETS  targets to run (default: all four)
#   JOBS          parallel compile jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_BUILD=${FUZZ_BUILD:-build-fuzz}
FUZZ_TARGETS=${FUZZ_TARGETS:-"fuzz_texto_qr fuzz_configuracao fuzz_clientes fuzz_pdf"}
JOBS=${JOBS:-$(nproc)}

# The fixture generator (seed PDFs) lives with the tests, so the tests are configured too.
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVINEL_FUZZ=ON -DCORVINEL_TESTS=ON -DCORVINEL_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target $FUZZ_TARGETS sementes_pdf

bin="$FUZZ_BUILD/bin"
raiz="$FUZZ_BUILD/fuzz-run"
mkdir -p "$raiz"
export TMPDIR="$raiz"   # fuzz_pdf writes each input to a file here
# Leaks inside Qt's and MuPDF's one-time caches are not what this looks for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

repetir() {  # text count: the text that many times (deep JSON seeds)
  local r="" i
  for ((i = 0; i < $2; i++)); do r+="$1"; done
  printf '%s' "$r"
}

semear() {  # target corpus-folder
  case "$1" in
    fuzz_texto_qr)
      printf 'A:500000000*B:123456789*C:PT*D:FT*E:N*F:20240131*G:FT A/1*H:0*I1:PT*I7:10.00*I8:2.30*N:2.30*O:12.30*Q:abcd*R:1234' >"$2/fiscal"
      printf 'a : 1;B:\xc2\xa0999999990 ;F:2024-02-29;G:FR  B/2;O:1' >"$2/variantes"
      printf '\xef\xbb\xbfA:\xd9\xa1\xd9\xa2\xd9\xa3456789\xff*F:19000229' >"$2/unicode" ;;
    fuzz_configuracao)
      printf '{\n  "pasta_base": "/base",\n  "pasta_origem": "/origem",\n  "ultimo_cliente": "Ana"\n}' >"$2/json"
      printf '  /uma/pasta\n' >"$2/simples"
      printf '{"pasta_base": 3}' >"$2/numero"
      printf '\xef\xbb\xbf{"pasta_base": "\\u00e9\\ud83d\\ude00"}' >"$2/escapes"
      printf '{"pasta_base": %s1%s}' "$(repetir '[' 63)" "$(repetir ']' 63)" >"$2/fundo-no-limite"
      printf '{"pasta_base": %s1%s}' "$(repetir '[' 100000)" "$(repetir ']' 100000)" >"$2/fundo" ;;
    fuzz_clientes)
      printf '{\n  "Ana": {\n    "base": "b1",\n    "origem": "o1"\n  },\n  "Rui": "pasta"\n}' >"$2/normal"
      printf '\xef\xbb\xbf{"A": {"origem": "x", "extra": [1, 2.5, null, true]}, "A": 7, "\\u00c9": {}}' >"$2/mistura"
      printf '[1, 2]' >"$2/lista"
      printf '{"A": %s"b"%s}' "$(repetir '{"x": ' 63)" "$(repetir '}' 63)" >"$2/fundo-no-limite"
      printf '{"A": %s"b"%s}' "$(repetir '{"x": ' 100000)" "$(repetir '}' 100000)" >"$2/fundo" ;;
    fuzz_pdf)
      "$bin/sementes_pdf" "$2" ;;
  esac
}

resumo=()
for alvo in $FUZZ_TARGETS; do
  corpus="$raiz/corpus/$alvo"
  achados="$raiz/achados/$alvo"
  mkdir -p "$corpus" "$achados"
  [ -n "$(ls -A "$corpus")" ] || semear "$alvo" "$corpus"
  extra=()
  # A page drawn at 600 dpi is the costly part: bound each input and the memory it may take.
  if [ "$alvo" = fuzz_pdf ]; then extra=(-timeout=20 -rss_limit_mb=4096 -max_len=200000); else extra=(-timeout=10); fi
  registo="$raiz/$alvo.log"
  echo "== $alvo: ${FUZZ_SECONDS} s"
  set +e
  "$bin/$alvo" "$corpus" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
    -artifact_prefix="$achados/" "${extra[@]}" >"$registo" 2>&1
  estado=$?
  set -e
  execucoes=$(sed -n 's/^stat::number_of_executed_units: *//p' "$registo" | tail -1)
  # crash-, leak-, oom- and timeout- files are faults; slow-unit- files (over 10 s) are reported apart.
  n_achados=$(find "$achados" -type f ! -name 'slow-unit-*' | wc -l)
  n_lentos=$(find "$achados" -type f -name 'slow-unit-*' | wc -l)
  linha="$alvo: ${execucoes:-?} executions in ${FUZZ_SECONDS} s, exit $estado, $n_achados finding(s), $n_lentos slow input(s)"
  [ "$n_achados" -eq 0 ] && [ "$n_lentos" -eq 0 ] || linha+=" in $achados"
  echo "$linha"
  resumo+=("$linha")
done

echo
echo "== summary"
printf '%s\n' "${resumo[@]}"
for l in "${resumo[@]}"; do
  case "$l" in *" 0 finding(s)"*) ;; *) exit 1 ;; esac
done
