#!/usr/bin/env bash
# End-to-end test of the options and key-binding dialogs: the marrowlight program on the x11
# backend under its own Xvfb and openbox, driven with xdotool and read with xclip and ImageMagick.
#   dialogs_e2e.sh MARROWLIGHT
# F1 shows the options dialog over the corridor; "Configure keys" opens the key-binding dialog;
# "Forward" then W rebinds flying forward to W, which then flies; the settings file keeps it.
set -uo pipefail
program=$1
work=$(mktemp -d /tmp/velmo-dialogs-e2e.XXXXXX)
out=$work/marrowlight.out
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/x11_session.sh"
export XDG_CONFIG_HOME=$work/config HOME=$work
registry=$XDG_CONFIG_HOME/velmo/registry/SOFTWARE/Velmo.reg

# The RGB of client pixel (x, y) of window $wid, as "r,g,b", from a picture of the whole screen.
client_pixel() {  # client_pixel X Y
    local origin; origin=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        END { print x "," y }')
    import -window root "$work/screen.png" 2>/dev/null || return 1
    convert "$work/screen.png" -crop "1x1+$((${origin%,*} + $1))+$((${origin#*,} + $2))" -depth 8 txt:- |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -1
}

near() {  # near "r,g,b" "r,g,b" TOLERANCE
    awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { split(a, p, ","); split(b, q, ",");
        for (i = 1; i <= 3; ++i) { d = p[i] - q[i]; if (d < 0) d = -d; if (d > t) exit 1 } }'
}

# Waits until client pixel (x, y) is (or, with "not", is not) near the colour; frames under
# llvmpipe can take a while, so every check polls.
pixel_is() {  # pixel_is X Y RGB [not]
    local p; p=$(client_pixel "$1" "$2") || return 1
    if [ "${4:-}" == not ]; then ! near "$p" "$3" 12; else near "$p" "$3" 12; fi
}

camera_position() {  # the camPos line of the camera text (F12), once the program has put it there
    printf 'none' | xclip -selection clipboard -i 2>/dev/null
    xdotool key F12
    local text deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        text=$(xclip -o -selection clipboard 2>/dev/null | head -1)
        [[ "$text" == camPos* ]] && { echo "$text"; return; }
        sleep 0.1
    done
}

start_x
# The first run bakes the light volume (seconds) before it opens its window.
"$program" >"$out" 2>&1 &
app_pid=$!
wait_until 150 sh -c "xdotool search --onlyvisible --name '^Marrowlight' | grep -q ." || fail "no Marrowlight window"
wid=$(xdotool search --onlyvisible --name '^Marrowlight' | head -1)
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || fail "could not focus the program"
sleep 0.5

# The options dialog of the 640 x 480 window: (120, 65), content origin (136, 113); the face of
# "Apply" (opaque (0.5, 0.75, 1.0)) just inside its frame at (396, 353).
apply_face="128,191,255"
pixel_is 399 357 "$apply_face" not || fail "the Apply face is on screen before F1: $(client_pixel 399 357)"
xdotool key F1
wait_until 10 pixel_is 399 357 "$apply_face" || fail "no options dialog after F1: pixel $(client_pixel 399 357)"
# The panel: translucent (0.75, 1.0, 0.5) over the corridor, so green dominates.
panel=$(client_pixel 470 300)
awk -v p="$panel" 'BEGIN { split(p, c, ","); exit !(c[2] > c[1] && c[2] > c[3] && c[2] > 120) }' ||
    fail "no panel colour inside the dialog: $panel"

# "Configure keys" (content 200, 10, 168 x 32), then "Forward" on the key-binding dialog at
# (80, 35) with content origin (96, 83): (260, 10, 130 x 40).
blue_dialog() {
    awk -v p="$(client_pixel 300 300)" 'BEGIN { split(p, c, ","); exit !(c[3] > c[1] && c[3] > c[2]) }'
}
xdotool mousemove --window "$wid" 400 137 click 1
wait_until 10 blue_dialog || fail "no blue key-binding dialog after Configure keys: $(client_pixel 300 300)"
xdotool mousemove --window "$wid" 420 110 click 1
sleep 0.5
xdotool key w
sleep 0.5
# Escape closes the key-binding dialog (its focused button does not take Escape), then hides
# the options dialog.
xdotool key Escape
no_blue_dialog() { ! blue_dialog; }
wait_until 10 no_blue_dialog ||
    fail "the key-binding dialog stayed after Escape"
xdotool key Escape
wait_until 10 pixel_is 399 357 "$apply_face" not || fail "the options dialog stayed after Escape"
kill -0 "$app_pid" 2>/dev/null || fail "Escape quit the program"

start=$(camera_position)
[[ "$start" == camPos* ]] || fail "no camera text on the clipboard: '$start'"
# Held until the camera has moved: a loaded machine may draw few frames a second.
xdotool keydown w
moved=$start
deadline=$((SECONDS + 20))
while [ "$moved" == "$start" ] && [ $SECONDS -lt $deadline ]; do
    sleep 0.3
    moved=$(camera_position)
done
xdotool keyup w
[ "$moved" != "$start" ] || fail "W did not move the camera: $start"
sleep 0.5
moved=$(camera_position)
# The old binding no longer flies.
xdotool keydown Up
sleep 1
xdotool keyup Up
[ "$(camera_position)" == "$moved" ] || fail "the Up arrow still moves the camera"

xdotool key Escape
wait_until 20 sh -c "! kill -0 $app_pid" || fail "the program did not end"
wait "$app_pid"
code=$?
app_pid=
[ "$code" -eq 0 ] || fail "exit code $code"
grep -qx '"KeyForward"=dword:00000057' "$registry" || fail "KeyForward is not 87 in $(cat "$registry")"
echo "PASS"
