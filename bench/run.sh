#!/usr/bin/env bash
# Runs the benchmarks of a build folder (default: build). Best in a Release build on an idle machine.
set -euo pipefail
BUILD=${1:-build}
cmake --build "$BUILD" --target bench_scanner corvinel-qr
"$BUILD/bin/bench_scanner" "${PAGES:-40}" "${ROUNDS:-1}"
