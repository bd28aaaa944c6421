#!/usr/bin/env bash
# The web page against the native build (bench/web_bench.js): builds build/ (its benchmark and
# tools) and the page first.  bench/web_bench.sh [PAIRS] [SECONDS]. Pinned:
# `taskset -c 0-5 bench/web_bench.sh` (chromium's processes and the native runs inherit the mask).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -Wno-dev >/dev/null
cmake --build build -j "$(nproc)" --target demo_frame_bench velmo-level velmo-image -- --no-print-directory >/dev/null
./scripts/web-build.sh >/dev/null
exec node bench/web_bench.js "$PWD" "$@"
