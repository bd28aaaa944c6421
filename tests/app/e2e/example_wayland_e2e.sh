#!/usr/bin/env bash
# End-to-end tests of the example program on the wayland backend, under weston inside its own
# Xvfb: started with WAYLAND_DISPLAY and no DISPLAY, driven with xdotool through weston's X
# window, pictures from weston-screenshooter, the clipboard through wl-paste.
#   example_wayland_e2e.sh CASE EXAMPLE        CASE: settings | close | mouselook | fullscreen | badmode |
#                                                    displaylost
set -uo pipefail
case_name=$1
example=$2
work=$(mktemp -d /tmp/velmo-app-wl-e2e.XXXXXX)
out=$work/example.out
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/wayland_session.sh"
export XDG_CONFIG_HOME=$work/config
registry=$XDG_CONFIG_HOME/velmo/registry/SOFTWARE/Velmo.reg

# Waits until weston shows the program's window at this size (with our title bar, 24 pixels above
# the client area, where there is one); sets box (WxH+X+Y), ox and oy (the window's corner).
wait_for_window() {  # wait_for_window WxH [SECONDS]
    local deadline=$((SECONDS + ${2:-30}))
    box=
    while :; do
        shot_now "$work/shot.png" && box=$(window_box "$work/shot.png") && [[ "$box" == "$1"+* ]] && break
        [ $SECONDS -ge $deadline ] && fail "no $1 window on the screen (found '$box')"
        sleep 0.3
    done
    IFS=+ read -r _ ox oy <<<"$box"
}

start_example() {  # start_example [ENV=VALUE...]
    start_on_wayland "$out" "$@" "$example"
    wait_for_window 640x504
    sleep 0.5  # weston hands the keyboard to the new window a moment after it shows
}

expect_dword() {  # expect_dword NAME HEX
    grep -qx "\"$1\"=dword:$2" "$registry" || fail "$1 is not dword:$2 in $(cat "$registry" 2>/dev/null)"
}

# The camera text (F12), read with wl-paste. wl-paste takes the keyboard and may take the pointer
# for a moment (weston has no clipboard protocol for bystanders): a small movement and a right
# click on the window, which the program ignores, give them back.
camera_text() {
    xdotool key F12
    sleep 0.5
    timeout 5 wl-paste -n 2>/dev/null | tr -d '\r'
    xdotool mousemove_relative -- 2 2 click 3 mousemove_relative -- -2 -2
    sleep 0.3
}

write_settings() {  # write_settings "NAME"=dword:HEX...
    mkdir -p "$(dirname "$registry")"
    { printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\r\n'
      for value in "$@"; do printf '%s\r\n' "$value"; done; } >"$registry"
}

# The window, the keys, the exit code and the settings file.
case_settings() {
    start_example
    pointer_to $((ox + 100)) $((oy + 100))
    # Flying forward changes the camera, so the keys reach the program.
    local start; start=$(camera_text | grep '^camPos')
    [[ "$start" == camPos* ]] || fail "no camera text on the clipboard: '$start'"
    xdotool keydown Up; sleep 0.5; xdotool keyup Up
    local moved; moved=$(camera_text | grep '^camPos')
    [ "$moved" != "$start" ] || fail "the Up key did not move the camera: '$moved'"
    [ -e "$registry" ] && fail "settings written before the exit"
    xdotool key Escape
    expect_exit 0
    [ -f "$registry" ] || fail "no settings file at exit"
    expect_dword ShowFPS 00000001
    expect_dword WindowedWidth 00000280
    expect_dword MouseSensibility 3b449ba6
}

# The close box of our title bar closes the program, which stores its settings and ends with 0.
case_close() {
    start_example
    pointer_to $((ox + 640 - 12)) $((oy + 12))
    xdotool click 1
    expect_exit 0
    [ -f "$registry" ] || fail "no settings file after a close"
    expect_dword WindowedWidth 00000280
}

# A click starts mouse look with the pointer locked; relative motion turns the camera by
# 10 pixels x 0.003 per step, as the same motion does on X11 (each step is followed by the
# re-centring's own movement message, which the program skips).
case_mouselook() {
    # The protocol log shows the lock the compositor granted.
    start_example WAYLAND_DEBUG=client
    pointer_to $((ox + 100)) $((oy + 100))
    xdotool click 1
    sleep 0.5
    wait_until 5 grep -q 'zwp_locked_pointer_v1@[0-9]*\.locked()' "$out" || fail "the pointer was not locked"
    for _ in 1 2 3; do
        xdotool mousemove_relative -- 10 0
        sleep 0.4
    done
    # And 10 pixels down tilts it by 0.03.
    xdotool mousemove_relative -- 0 10
    sleep 0.4
    local text yaw pitch
    text=$(camera_text)
    yaw=$(sed -n 's/^wy = \(.*\)f;$/\1/p' <<<"$text")
    pitch=$(sed -n 's/^wx = \(.*\)f;$/\1/p' <<<"$text")
    awk -v y="$yaw" 'BEGIN { exit !(y < -0.0895 && y > -0.0905) }' || fail "three steps of 10 pixels right gave wy '$yaw', not -0.09"
    awk -v p="$pitch" 'BEGIN { exit !(p > 0.0295 && p < 0.0305) }' || fail "10 pixels down gave wx '$pitch', not 0.03"
    # Escape in a window first only releases the mouse; the second one quits.
    xdotool key Escape
    sleep 0.5
    kill -0 "$app_pid" 2>/dev/null || fail "the first Escape quit"
    grep -q 'zwp_locked_pointer_v1@[0-9]*\.destroy()' "$out" || fail "the lock was not released"
    xdotool key Escape
    expect_exit 0
}

# With the output's own mode asked for, Alt+Enter goes full screen on it and back.
case_fullscreen() {
    write_settings '"FullscreenWidth"=dword:00000400' '"FullscreenHeight"=dword:00000300'
    start_example
    xdotool key alt+Return
    wait_for_window 1024x768 30
    [ "$box" == "1024x768+0+0" ] || fail "the full-screen window is at $box"
    grep -q "Couldn't set fullscreen mode" "$out" && fail "the output's own mode was refused"
    xdotool key alt+Return
    wait_for_window 640x504 30
    xdotool key Escape
    expect_exit 0
    expect_dword Fullscreen 00000000
}

# Another mode can't be set on Wayland: the error shows and the program carries on in a window.
case_badmode() {
    start_example
    xdotool key alt+Return
    wait_until 15 grep -q "Error: Couldn't set fullscreen mode" "$out" || fail "no error for the refused mode"
    dismiss_box
    sleep 1
    wait_for_window 640x504 30
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
    xdotool key Escape
    expect_exit 0
    expect_dword Fullscreen 00000000
}

# The message box is a window of its own (light grey) with the keyboard: Return dismisses it.
dismiss_box() {
    local deadline=$((SECONDS + 15))
    until shot_now "$work/box.png" && [[ "$(find_colour "$work/box.png" '#E0E0E0')" =~ ^[0-9]{3}x[0-9]{2,3}\+ ]]; do
        [ $SECONDS -ge $deadline ] && fail "no message box on the screen"
        sleep 0.3
    done
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended under its message box"
    xdotool key Return
}

# The compositor ends under the program: the same end as on X11 (example_e2e.sh displaylost): the
# message, the settings of the run saved, exit code 1.
case_displaylost() {
    start_example
    pointer_to $((ox + 100)) $((oy + 100))
    xdotool key space  # the frame counter off: a setting of this run
    sleep 0.5
    kill "$weston_pid"
    wait "$weston_pid" 2>/dev/null
    weston_pid=
    expect_exit 1 20
    grep -q '^Error: Lost the connection to the display; the settings are saved$' "$out" || fail "no message on stderr"
    expect_dword ShowFPS 00000000
    [ "$(grep -c '=dword:' "$registry")" -eq 19 ] || fail "not 19 values: $(cat "$registry")"
}

command -v weston >/dev/null && command -v weston-screenshooter >/dev/null && command -v wl-paste >/dev/null ||
    { echo "SKIP ($case_name): weston, weston-screenshooter or wl-clipboard missing"; exit 0; }
start_wayland
"case_$case_name"
echo "PASS ($case_name)"
