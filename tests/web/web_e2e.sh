#!/usr/bin/env bash
# The page's end-to-end cases (tests/web/page_e2e.js) in Debian's headless chromium:
#   web_e2e.sh build          builds the page (build-web/page/, after the native build/)
#   web_e2e.sh CASE           one case against the built page
# Exit code 77 (CTest's skip) with one SKIP line where emscripten, chromium, node or the
# DevTools client (puppeteer-core, installed by scripts/setup.sh) is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
skip() { echo "SKIP: $*"; exit 77; }

command -v emcc >/dev/null || skip "emcc not installed (Debian's emscripten)"
[ -x "${VELMO_CHROMIUM:-/usr/bin/chromium}" ] || skip "chromium not installed"
command -v node >/dev/null || skip "node not installed"
[ -d "$here/node_modules/puppeteer-core" ] || skip "puppeteer-core not installed (scripts/setup.sh)"

if [ "${1:-}" = build ]; then
    "$root/scripts/web-build.sh" >/dev/null || { echo "FAIL: the page did not build"; exit 1; }
    exit 0
fi
[ -f "$root/build-web/page/marrowlight.wasm" ] || { echo "FAIL: no page in $root/build-web/page (web_e2e.sh build)"; exit 1; }
cd "$here" && exec node page_e2e.js "$1" "$root/build-web/page" "$root/tests/demo/e2e/start_view.png"
