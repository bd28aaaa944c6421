#!/usr/bin/env bash
# Runs every test: installs what is missing, builds a normal, a sanitizer, a fuzz and a Windows
# cross build, runs ctest (the Windows one under Wine).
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

# The wayland end-to-end tests (label e2e) run where the build has the backend and weston is there.
if grep -q '^VELMO_WAYLAND:INTERNAL=ON' build/CMakeCache.txt 2>/dev/null && command -v weston >/dev/null &&
   command -v weston-screenshooter >/dev/null && command -v wl-paste >/dev/null; then
    echo "== wayland: backend built, its end-to-end tests run under weston with the normal build's"
else
    echo "== wayland: end-to-end tests skipped (the wayland development files, weston or wl-clipboard missing and not installable)"
fi
# The web page (label e2e too): built into build-web/ by its first case, then driven in headless chromium.
if command -v emcc >/dev/null && [ -x /usr/bin/chromium ] && [ -d tests/web/node_modules/puppeteer-core ]; then
    echo "== web: the page is built (build-web/) and its end-to-end tests run in headless chromium with the normal build's"
else
    echo "== web: skipped (emscripten, chromium or puppeteer-core missing and not installable)"
fi
echo "== tests, normal build: every label"
(cd build && ctest --output-on-failure -j "$jobs" -LE 'e2e|install') || status=1
# The end-to-end cases drive real programs through X servers, compositors and Wine with bounded
# waits; on a loaded machine one may miss a deadline, so each gets a second try. A case that fails
# twice fails the run.
(cd build && ctest --output-on-failure -j "$jobs" -L 'e2e|install' --repeat until-pass:2) || status=1
echo "== tests, sanitizer build: unit"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -L unit --output-on-failure -j "$jobs") || status=1
# A few whole runs of a program of the sanitizer build, on x11 and on wayland: each quit must end
# with exit code 0 under LeakSanitizer, and the lost display with 1, as in the normal build.
echo "== end-to-end runs, sanitizer build"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" --repeat until-pass:2 \
    -R '^e2e\.app\.(settings|close|displaylost|wayland\.settings|wayland\.close|wayland\.displaylost)$') || status=1

echo "== fuzz targets, ${VELMO_FUZZ_SECONDS:-20} s each"
(cd build-fuzz && ctest -L fuzz --output-on-failure -j "$jobs") || status=1

# Windows: the libraries, tools and tests cross-built with mingw-w64 and run under Wine, in the
# build's own Wine prefix, on an Xvfb display with a window manager as a desktop has one (without
# one, Wine waits 2 s for every window it unmaps).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null && command -v xvfb-run >/dev/null && command -v xauth >/dev/null; then
    echo "== Windows cross build (build-win64/), tests under Wine"
    if build build-win64 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake; then
        xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh -c \
            'openbox >/dev/null 2>&1 & wm=$!; cd build-win64 && ./wine-run.sh --init &&
             ctest --output-on-failure -j "$1" --repeat until-pass:2; s=$?; ./wine-run.sh --stop; kill $wm 2>/dev/null; exit $s' \
            sh "$jobs" || status=1
    else
        echo "test.sh: Windows cross build failed" >&2
        status=1
    fi
else
    echo "== Windows cross build: skipped (x86_64-w64-mingw32-g++-posix, wine, xvfb-run or xauth missing and not installable)"
fi

[ $status -eq 0 ] && echo "test.sh: all tests passed" || echo "test.sh: FAILURES above" >&2
exit $status
