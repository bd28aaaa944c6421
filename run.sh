#!/usr/bin/env bash
# Builds marrowlight, the example and what `cmake --install build` installs, and starts
# marrowlight. With a display (X11 or Wayland) it simply runs, on the backend the environment
# chooses (see the README's platform section). With none it starts its own Xvfb and window manager, lets the demo run a few seconds with the benchmark log on, saves a
# screenshot through the demo's own screenshot key (F9) and one with ImageMagick's import into
# build/run/, prints the frame rate, presses Escape and reports the exit code.
#   VELMO_RUN_SECONDS   seconds to run under Xvfb once the frames have started (default 4)
#   ./run.sh --docs     also refreshes the README's pictures, docs/start-view.png and
#                       docs/options-dialog.png, with default settings (always under Xvfb)
#   ./run.sh MAP.t3d    flies that map instead of the built-in corridor
#   ./run.sh --web      builds the web page (build-web/page/), serves it on 127.0.0.1 and prints
#                       the address; with no display it opens it in headless chromium, saves a
#                       screenshot (build/run/page.png) and prints the frame rate
# The first start bakes the light-visibility volume (progress on stderr) and writes
# build/stage/bin/LightMap.dds and Noise.dds; later starts read them.
set -euo pipefail
docs=0 web=0
args=()
for arg in "$@"; do
    if [ "$arg" = "--docs" ]; then docs=1; elif [ "$arg" = "--web" ]; then web=1; else args+=("$(realpath -m -- "$arg")"); fi
done
cd "$(dirname "$0")"

./scripts/setup.sh || { echo "run.sh: set-up failed" >&2; exit 1; }
cmake -S . -B build -Wno-dev >/dev/null
# The demo, the example and everything `cmake --install build` installs (tools, libraries, manual
# pages), so the README's later commands work right after; the tests and benchmarks are ./test.sh's.
cmake --build build --target marrowlight velmo-example velmo_installable -j "$(nproc 2>/dev/null || echo 2)" -- --no-print-directory >/dev/null
exe=$PWD/build/stage/bin/marrowlight

if [ $web -eq 1 ]; then
    exec ./scripts/web-run.sh
fi

if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ $docs -eq 0 ]; then
    exec "$exe" "${args[@]}"
fi

seconds=${VELMO_RUN_SECONDS:-4}
shots=$PWD/build/run
work=$(mktemp -d /tmp/velmo-run.XXXXXX)
xvfb_pid= wm_pid= app_pid=
cleanup() {
    for pid in $app_pid $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $app_pid $wm_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r -t 15 number <"$work/displayfd" || { echo "run.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$number
export VELMO_PLATFORM=x11  # on this Xvfb, also when run from a Wayland desktop (--docs)
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
echo "run.sh: no display; running marrowlight under Xvfb on $DISPLAY"

# The settings stay where they always are; the demo's desktop (where F9 saves) is build/run/Desktop.
# The README's pictures show the defaults: a settings folder of their own.
export XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$HOME/.config}
[ $docs -eq 1 ] && XDG_CONFIG_HOME=$work/config
mkdir -p "$shots/Desktop"
HOME=$shots "$exe" "${args[@]}" &
app_pid=$!
window=
for _ in $(seq 3000); do  # the first start bakes for a while before the window opens
    window=$(xdotool search --onlyvisible --name '^Marrowlight' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    code=0
    wait "$app_pid" || code=$?
    app_pid=
    echo "run.sh: marrowlight showed no window (exit code $code)" >&2
    exit 1
fi
echo "run.sh: window \"$(xdotool getwindowname "$window")\""
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
sleep 1  # load, then the first frames
# The benchmark key (F10) logs the frame rate ten times a second into Benchmark.xls.
xdotool key F10
sleep "$seconds"
xdotool key F10
before=$(ls "$shots/Desktop" 2>/dev/null | wc -l)
xdotool key F9
for _ in $(seq 50); do
    [ "$(ls "$shots/Desktop" | wc -l)" -gt "$before" ] && break
    sleep 0.1
done
shot=$(ls -t "$shots/Desktop"/Screenshot*.tga 2>/dev/null | head -1 || true)
[ -n "$shot" ] && echo "run.sh: the demo's screenshot (F9): $shot" || echo "run.sh: F9 saved no screenshot" >&2
if import -window "$window" "$shots/marrowlight.png" 2>/dev/null; then
    echo "run.sh: screenshot of the window (import): $shots/marrowlight.png"
fi
if [ $docs -eq 1 ]; then
    # The start view (Return puts the camera back after the benchmark's seconds), then the
    # options dialog (F1) over it.
    mkdir -p docs
    xdotool key Return
    sleep 1
    import -window "$window" docs/start-view.png
    xdotool key F1
    sleep 1
    import -window "$window" docs/options-dialog.png
    xdotool key F1
    echo "run.sh: pictures for the README: docs/start-view.png, docs/options-dialog.png"
fi
xdotool key Escape
code=0
wait "$app_pid" || code=$?
app_pid=
log=$(dirname "$exe")/Benchmark.xls
if [ -f "$log" ]; then
    awk 'NR > 1 { sum += $1; n++ } END { if (n) printf "run.sh: %.1f frames/s on average over %d samples\n", sum / n, n }' "$log"
fi
echo "run.sh: marrowlight exited with code $code"
exit "$code"
