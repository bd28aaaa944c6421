#!/usr/bin/env bash
# The web page against the native build (bench/web_bench.js): builds build/ (its benchmark and
# tools) and the page first.  bench/web_bench.sh [PAIRS] [SECONDS]; VELMO_BENCH_CPUS=0-3 pins the
# native runs with taskset (chromium's own processes are not pinned).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -Wno-dev >/dev/null
cmake --build build -j "$(nproc)" --target demo_frame_bench velmo-level velmo-image -- --no-print-directory >/dev/null
./scripts/web-build.sh >/dev/null
exec node bench/web_bench.js "$PWD" "$@"
