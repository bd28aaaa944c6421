#!/usr/bin/env bash
# End-to-end tests of marrowlight on the wayland backend, under weston inside its own Xvfb:
# started with WAYLAND_DISPLAY and no DISPLAY, driven with xdotool through weston's X window,
# pictures from weston-screenshooter checked with ImageMagick.
#   marrowlight_wayland_e2e.sh CASE MARROWLIGHT REFERENCE.png     CASE: run | fullscreen | missingmap
set -uo pipefail
case_name=$1
program=$2
reference=$3
work=$(mktemp -d /tmp/velmo-demo-wl-e2e.XXXXXX)
out=$work/marrowlight.out
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/wayland_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/pictures.sh"
export XDG_CONFIG_HOME=$work/config
export HOME=$work/home
mkdir -p "$HOME/Desktop"
registry=$XDG_CONFIG_HOME/velmo/registry/SOFTWARE/Velmo.reg


# Waits for the program's window of this size to show a picture (not one colour) and keeps its
# client area (below our title bar, where it has one) in $work/NAME.png, cut out of weston's screen.
picture() {  # picture NAME WxH SECONDS [TITLE-BAR-HEIGHT]
    local deadline=$((SECONDS + $3)) box= bar=${4:-0}
    local w=${2%x*} h=${2#*x}
    while :; do
        if shot_now "$work/screen.png" && box=$(window_box "$work/screen.png") && [[ "$box" == "${w}x$((h + bar))"+* ]]; then
            local x y; IFS=+ read -r _ x y <<<"$box"
            convert "$work/screen.png" -crop "${2}+$x+$((y + bar))" +repage "$work/$1.png"
            above "$(spread "$work/$1.png")" 0.05 && return 0
        fi
        [ $SECONDS -ge $deadline ] && fail "no $2 picture on the screen (found '$box')"
        sleep 0.5
    done
}

# The start view within the tolerance of the stored one (the fog drifts).
like_reference() {  # like_reference PICTURE
    convert "$1" -resize 80x60\! "$work/small.png"
    local difference; difference=$(rmse "$work/small.png" "$reference")
    [ -n "$difference" ] || fail "could not compare with $reference"
    above 0.08 "$difference" || fail "$(basename "$1") differs from the start view (RMSE $difference)"
}

case_run() {
    start_on_wayland "$out" "$program"
    # The first start bakes LightMap.dds; the window comes after, then the first frames.
    picture start 640x480 240 24
    sleep 1
    picture start 640x480 30 24
    like_reference "$work/start.png"
    # F9 reads the frame back from the GL surface into a file at the window's size.
    xdotool key F9
    wait_until 10 test -s "$HOME/Desktop/Screenshot00.tga" || fail "no Screenshot00.tga on the desktop"
    sleep 0.3
    identify "$HOME/Desktop/Screenshot00.tga" | grep -q ' 640x480 ' || fail "the screenshot is not 640x480"
    above "$(spread "$HOME/Desktop/Screenshot00.tga")" 0.05 || fail "the screenshot is one colour"
    [ -e "$registry" ] && fail "settings written before the exit"
    xdotool key Escape
    expect_exit 0
    [ -f "$registry" ] || fail "no settings file at exit"
    grep -q '^\[HKEY_CURRENT_USER\\SOFTWARE\\Velmo\]' "$registry" || fail "no Velmo key in the settings file"
}

# Alt+Enter on the output's own mode: the corridor covers weston's whole output, and comes back
# in a window.
case_fullscreen() {
    mkdir -p "$(dirname "$registry")"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\r\n"FullscreenWidth"=dword:00000400\r\n"FullscreenHeight"=dword:00000300\r\n' >"$registry"
    start_on_wayland "$out" "$program"
    picture start 640x480 240 24
    xdotool key alt+Return
    picture full 1024x768 60
    like_reference "$work/full.png"
    xdotool key alt+Return
    picture back 640x480 60 24
    xdotool key Escape
    expect_exit 0
    grep -q "Couldn't set fullscreen mode" "$out" && fail "the output's own mode was refused"
    grep -qx '"Fullscreen"=dword:00000000' "$registry" || fail "Fullscreen not 0 in the settings"
}

# A runtime tree without the map: the message box on its own, then exit code 1.
case_missingmap() {
    mkdir -p "$work/tree/bin"
    cp "$program" "$(dirname "$program")/lighting.shd" "$(dirname "$program")/preZ.shd" "$work/tree/bin/"
    start_on_wayland "$out" "$work/tree/bin/marrowlight"
    local deadline=$((SECONDS + 30))
    until shot_now "$work/box.png" && [[ "$(find_colour "$work/box.png" '#E0E0E0')" =~ ^[0-9]{3}x[0-9]{2,3}\+ ]]; do
        [ $SECONDS -ge $deadline ] && fail "no message box on the screen"
        sleep 0.3
    done
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before its box was dismissed"
    xdotool key Return
    expect_exit 1
    grep -q "Error: Couldn't open \"../Models/Corridor/Map.t3d\"" "$out" || fail "the message was not on stderr"
}

command -v weston >/dev/null && command -v weston-screenshooter >/dev/null ||
    { echo "SKIP ($case_name): weston or weston-screenshooter missing"; exit 0; }
start_wayland
"case_$case_name"
echo "PASS ($case_name)"
