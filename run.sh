#!/usr/bin/env bash
# Builds and starts the example application (until the demo takes its place). With a display it
# simply runs. With none it starts its own Xvfb and window manager, lets the example run a few
# seconds with the benchmark log on, saves a screenshot (F9, on the desktop), presses Escape and
# reports the exit code and the frame rate.
#   VELMO_RUN_SECONDS   seconds to run under Xvfb (default 4)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup.sh || { echo "run.sh: set-up failed" >&2; exit 1; }
cmake -S . -B build -Wno-dev >/dev/null
cmake --build build --target velmo-example -j "$(nproc 2>/dev/null || echo 2)" -- --no-print-directory >/dev/null
exe=$PWD/build/stage/bin/velmo-example

if [ -n "${DISPLAY:-}" ]; then
    exec "$exe"
fi

seconds=${VELMO_RUN_SECONDS:-4}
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
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
echo "run.sh: no display; running under Xvfb on $DISPLAY for $seconds s"

"$exe" &
app_pid=$!
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Velmo example' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    wait "$app_pid"; code=$?; app_pid=
    echo "run.sh: the example showed no window (exit code $code)" >&2
    exit 1
fi
echo "run.sh: window \"$(xdotool getwindowname "$window")\""
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
# The benchmark key (F10) logs the frame rate ten times a second into Benchmark.xls.
xdotool key F10
sleep "$seconds"
xdotool key F10
xdotool key F9
sleep 0.5
xdotool key Escape
code=0
wait "$app_pid" || code=$?
app_pid=
log=$(dirname "$exe")/Benchmark.xls
if [ -f "$log" ]; then
    awk 'NR > 1 { sum += $1; n++ } END { if (n) printf "run.sh: %.1f frames/s on average over %d samples\n", sum / n, n }' "$log"
fi
# The desktop folder as the program finds it: the XDG DESKTOP dir, else ~/Desktop, else $HOME.
desktop=$(xdg-user-dir DESKTOP 2>/dev/null || true)
{ [ -n "$desktop" ] && [ "$desktop" != "$HOME" ] && [ -d "$desktop" ]; } || desktop=$HOME/Desktop
[ -d "$desktop" ] || desktop=$HOME
shot=$(ls -t "$desktop"/Screenshot[0-9][0-9].tga 2>/dev/null | head -1 || true)
[ -n "$shot" ] && echo "run.sh: screenshot $shot"
echo "run.sh: the example exited with code $code"
exit "$code"
