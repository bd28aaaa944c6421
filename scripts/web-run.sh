#!/usr/bin/env bash
# ./run.sh --web: builds the page, serves it on 127.0.0.1 with the cross-origin isolation headers
# and prints the address. On a desktop it serves until Ctrl-C; with no display it opens the page
# in headless chromium for VELMO_RUN_SECONDS seconds (default 4), saves build/run/page.png and
# prints the frame rate.
set -euo pipefail
cd "$(dirname "$0")/.."
page=$(./scripts/web-build.sh) || { echo "run.sh: the web page did not build" >&2; exit 1; }
log=$(mktemp /tmp/velmo-serve.XXXXXX)
python3 scripts/web-serve.py "$page" >"$log" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 50); do [ -s "$log" ] && break; sleep 0.1; done
url=$(head -1 "$log")
[ -n "$url" ] || { echo "run.sh: the server did not start" >&2; exit 1; }
echo "run.sh: the page is at $url (served from $page)"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: open it in a browser; Ctrl-C stops the server"
    wait $server
    exit 0
fi
[ -d tests/web/node_modules/puppeteer-core ] && [ -x /usr/bin/chromium ] ||
    { echo "run.sh: no display, and chromium or puppeteer-core is missing to open it headless" >&2; exit 1; }
mkdir -p build/run
shot=$PWD/build/run/page.png
(cd tests/web && node run_page.js "$url" "$shot" "${VELMO_RUN_SECONDS:-4}")
