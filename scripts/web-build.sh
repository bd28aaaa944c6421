#!/usr/bin/env bash
# Builds the page into build-web/page/ (after the native build/, whose runtime tree it packages).
# Prints nothing on success but the page's folder; exit code 3 when emscripten is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v emcc >/dev/null || { echo "web-build: emcc not found (Debian's emscripten; scripts/setup.sh installs it where it can)" >&2; exit 3; }
# Debian's emcc runs its tools on node with Debian's node modules (acorn); a node of another origin
# first on PATH does not look there.
if [ "$(readlink -f "$(command -v node)")" != "$(readlink -f /usr/bin/node)" ] || [ -z "${NODE_PATH:-}" ]; then
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
fi
jobs=$(nproc 2>/dev/null || echo 2)
[ -x build/stage/bin/velmo-level ] && [ -f build/stage/Models/Corridor/Map.t3d ] || {
    cmake -S . -B build -Wno-dev >/dev/null
    cmake --build build -j "$jobs" --target velmo-level velmo-image velmo_demo_data velmo_font -- --no-print-directory >/dev/null
}
cmake -S . -B build-web -Wno-dev -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j "$jobs" -- --no-print-directory >/dev/null
echo "$PWD/build-web/page"
