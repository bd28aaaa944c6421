#!/usr/bin/env bash
# Runs every test: installs what is missing, builds a normal and a sanitizer build, runs ctest.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh || { echo "test.sh: set-up failed" >&2; exit 1; }

jobs=$(nproc 2>/dev/null || echo 2)
status=0

build() {  # build DIR CMAKE-ARGS...
    local dir=$1; shift
    cmake -S . -B "$dir" -Wno-dev "$@" >/dev/null && cmake --build "$dir" -j "$jobs" -- --no-print-directory
}

echo "== normal build (build/)"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo || { echo "test.sh: normal build failed" >&2; exit 1; }
echo "== sanitizer build (build-asan/)"
build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMO_SANITIZE=ON \
    || { echo "test.sh: sanitizer build failed" >&2; exit 1; }

echo "== fuzz build (build-fuzz/)"
build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMO_SANITIZE=ON -DVELMO_FUZZ=ON -DVELMO_FUZZ_SECONDS="${VELMO_FUZZ_SECONDS:-20}" \
    || { echo "test.sh: fuzz build failed" >&2; exit 1; }

echo "== tests, normal build: every label"
(cd build && ctest --output-on-failure -j "$jobs") || status=1
echo "== tests, sanitizer build: unit"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -L unit --output-on-failure -j "$jobs") || status=1

echo "== fuzz targets, ${VELMO_FUZZ_SECONDS:-20} s each"
(cd build-fuzz && ctest -L fuzz --output-on-failure -j "$jobs") || status=1

[ $status -eq 0 ] && echo "test.sh: all tests passed" || echo "test.sh: FAILURES above" >&2
exit $status
