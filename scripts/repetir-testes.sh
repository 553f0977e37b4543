#!/usr/bin/env bash
# SPDX-License-Identifier: AGPL-3.0-or-later
# Runs the Drive test suites (authorisation, operations, emulator, the Drive run) many times, two
# tests side by side, to show that none of them hangs or fails now and then. Not part of `make test`.
#
#   scripts/repetir-testes.sh [BUILD] [TIMES] [REGEX]
#
# BUILD: the build folder (default build). TIMES: runs of each test (default 50); ctest stops
# repeating a test at its first failure. REGEX: the ctest names to run (default: the Drive suites
# without the fault sweep, which alone takes over a minute a run; pass '^FalhasExecucaoDrive\.' to
# repeat it too). EXCLUDE (environment): ctest names to leave out, e.g. the three Drive run tests
# of about 10 s each, to repeat them fewer times in a second call. Every run has its own 300 s
# limit: a hang shows up as a timeout, never as a stuck script.
set -euo pipefail
BUILD="${1:-build}"
VEZES="${2:-50}"
FILTRO="${3:-^(Autorizacao|TokenGuardado|EscaparValorQuery|DriveLink|OperacoesDrive|EmuladorSemantica|RaizApi|ProgramaEmulador|EmuladorHostil|EmuladorArranque|ExecucaoDrive)\.}"
cd "$BUILD"
inicio=$(date +%s)
ctest -R "$FILTRO" ${EXCLUDE:+-E "$EXCLUDE"} --repeat until-fail:"$VEZES" -j 2 --timeout 300 --output-on-failure
echo "repetir-testes: ${VEZES}x each, 2 side by side, $(( $(date +%s) - inicio )) s"
