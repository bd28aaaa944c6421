#!/usr/bin/env bash
# End-to-end tests of the application spine: the example program on the x11 backend, under its own
# Xvfb and openbox, driven with xdotool, wmctrl and xclip as a user would.
#   example_e2e.sh CASE EXAMPLE        CASE: settings | close | restart | mouselook | screenshot | fill |
#                                            fullscreen | fallback | displaylost
set -uo pipefail
case_name=$1
example=$2
work=$(mktemp -d /tmp/velmo-app-e2e.XXXXXX)
out=$work/example.out
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/x11_session.sh"
export XDG_CONFIG_HOME=$work/config
registry=$XDG_CONFIG_HOME/velmo/registry/SOFTWARE/Velmo.reg

# Starts the example and waits for its window titled like the pattern; sets wid.
start_example() {  # start_example TITLE-REGEX
    "$example" >"$out" 2>&1 &
    app_pid=$!
    wait_until 30 sh -c "xdotool search --onlyvisible --name '$1' | grep -q ." || fail "no window titled '$1'"
    wid=$(xdotool search --onlyvisible --name "$1" | head -1)
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || fail "could not focus the example"
    sleep 0.3
}

client_size() {  # of window $wid: "WxH"
    xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'
}

expect_dword() {  # expect_dword NAME HEX
    grep -qx "\"$1\"=dword:$2" "$registry" || fail "$1 is not dword:$2 in $(cat "$registry")"
}

camera_text() {  # F12 puts the camera on the clipboard
    xdotool key F12
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null | head -1
}

case_settings() {
    start_example '^Velmo example'
    [ "$(xdotool getwindowname "$wid")" == "Velmo example (640x480)" ] ||
        fail "title '$(xdotool getwindowname "$wid")'"
    [ "$(client_size)" == "640x480" ] || fail "client area $(client_size)"
    [ -e "$registry" ] && fail "settings written before the exit"
    xdotool key Escape
    expect_exit 0
    [ -f "$registry" ] || fail "no settings file at exit"
    grep -q '^\[HKEY_CURRENT_USER\\SOFTWARE\\Velmo\]' "$registry" || fail "no Velmo key in $(cat "$registry")"
    expect_dword ShowFPS 00000001
    expect_dword MouseSensibility 3b449ba6
    expect_dword WindowedWidth 00000280
    expect_dword KeyScreenshot 00000078
    grep -qi '"Screen"\|"KeyBenchmark"' "$registry" && fail "Screen or KeyBenchmark written"
    [ "$(grep -c '=dword:' "$registry")" -eq 19 ] || fail "not 19 values: $(cat "$registry")"

    # A second run reads them back: a window of the stored size.
    sed -i 's/"WindowedWidth"=dword:00000280/"WindowedWidth"=dword:000002d0/;
            s/"WindowedHeight"=dword:000001e0/"WindowedHeight"=dword:0000021c/' "$registry"
    start_example '^Velmo example'
    [ "$(xdotool getwindowname "$wid")" == "Velmo example (720x540)" ] ||
        fail "second run's title '$(xdotool getwindowname "$wid")'"
    [ "$(client_size)" == "720x540" ] || fail "second run's client area $(client_size)"
    xdotool key Escape
    expect_exit 0
    expect_dword WindowedWidth 000002d0
}

case_close() {
    start_example '^Velmo example'
    # A resized window shows its new client size in the title and reopens at that size.
    xdotool windowsize "$wid" 800 600
    wait_until 10 sh -c "[ \"\$(xdotool getwindowname $wid)\" = 'Velmo example (800x600)' ]" ||
        fail "title after the resize '$(xdotool getwindowname "$wid")'"
    wmctrl -c 'Velmo example' || fail "wmctrl could not close the window"
    expect_exit 0
    [ -f "$registry" ] || fail "no settings file after a close"
    expect_dword WindowedWidth 00000320
    expect_dword WindowedHeight 00000258
}

case_restart() {
    start_example '^Velmo example'
    # Fly forward (the Up arrow) for a moment, then note where the camera is.
    xdotool keydown Up
    sleep 0.5
    xdotool keyup Up
    local before; before=$(camera_text)
    [[ "$before" == camPos* ]] || fail "no camera text on the clipboard: '$before'"
    [[ "$before" == *"0.000000000000000f, 0.000000000000000f, 0.000000000000000f"* ]] && fail "the camera did not move"
    # Alt+Enter restarts in full screen at the default 640x480; Xvfb's only mode is its 1024x768,
    # so the message box appears and the next window is windowed again.
    xdotool key alt+Return
    wait_until 15 sh -c 'xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "no message box"
    local box; box=$(xdotool search --onlyvisible --name '^Error$' | head -1)
    xdotool windowactivate --sync "$box" >/dev/null 2>&1
    xdotool key Return
    wait_until 10 sh -c '! xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "the box stayed"
    grep -q "Error: Couldn't set fullscreen mode" "$out" || fail "the message was not on stderr"
    wait_until 15 sh -c "xdotool search --onlyvisible --name '^Velmo example' | grep -q ." || fail "no window after the restart"
    wid=$(xdotool search --onlyvisible --name '^Velmo example' | head -1)
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    sleep 0.3
    local after; after=$(camera_text)
    [ "$after" == "$before" ] || fail "camera moved by the restart: '$before' became '$after'"
    xdotool key Escape
    expect_exit 0
    expect_dword Fullscreen 00000000
}

camera_yaw() {  # the wy line of the camera text
    xdotool key F12
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null | sed -n 's/^wy = \(.*\)f;.*/\1/p'
}

case_mouselook() {
    start_example '^Velmo example'
    local yaw; yaw=$(camera_yaw)
    [ "$yaw" == "0.000000000000000" ] || fail "yaw at start '$yaw'"
    # A click on no widget starts mouse look: the pointer goes to the client centre.
    # (xwininfo, not xdotool's geometry, which counts the frame offset twice under openbox)
    local centre; centre=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x + int(w / 2) "," y + int(h / 2) }')
    xdotool mousemove --window "$wid" 100 100 click 1
    sleep 0.3
    eval "$(xdotool getmouselocation --shell)"
    [ "$X,$Y" == "$centre" ] || fail "the pointer is at $X,$Y, not at the centre $centre"
    # A mouse moving right in small steps, as a real one does. Every second movement message is
    # taken for the echo of the re-centring, so a step may count only with the next one.
    for _ in 1 2 3 4 5 6; do
        xdotool mousemove_relative -- 10 0
        sleep 0.1
    done
    yaw=$(camera_yaw)
    awk -v y="$yaw" 'BEGIN { exit !(y < -0.05 && y > -0.2) }' || fail "moving right did not turn right: wy '$yaw'"
    # Escape in a window first only releases the mouse; the second one quits.
    xdotool key Escape
    sleep 0.3
    kill -0 "$app_pid" 2>/dev/null || fail "the first Escape quit"
    xdotool key Escape
    expect_exit 0
}

colours_in() {  # colours_in PPM LEFT TOP WIDTH HEIGHT: distinct colours of a region
    pamcut -left "$2" -top "$3" -width "$4" -height "$5" "$1" | ppmhist -noheader | wc -l
}

case_screenshot() {
    export HOME=$work/home
    mkdir -p "$HOME/Desktop"
    start_example '^Velmo example'
    xdotool key F9
    wait_until 10 test -s "$HOME/Desktop/Screenshot00.tga" || fail "no screenshot on the desktop"
    xdotool key F9
    wait_until 10 test -s "$HOME/Desktop/Screenshot01.tga" || fail "the second screenshot did not take the next number"
    xdotool key Escape
    expect_exit 0
    tgatoppm "$HOME/Desktop/Screenshot00.tga" >"$work/shot.ppm" 2>/dev/null || fail "not a TGA file"
    [ "$(pnmfile "$work/shot.ppm" | grep -o '[0-9]* by [0-9]*')" == "640 by 480" ] || fail "$(pnmfile "$work/shot.ppm")"
    # Top row first: the frame counter is at the top left, the bottom is plain background.
    [ "$(colours_in "$work/shot.ppm" 8 8 120 38)" -ge 2 ] || fail "no frame counter at the top left"
    [ "$(colours_in "$work/shot.ppm" 8 434 120 38)" -eq 1 ] || fail "something at the bottom left"
}

# The picture on the screen fills the whole client area under openbox: the window is the requested
# 640x480, and its last rows (left of the camera line) show the background of the middle.
case_fill() {
    start_example '^Velmo example'
    [ "$(client_size)" == "640x480" ] || fail "client area $(client_size)"
    import -window "$wid" "$work/window.png" 2>"$work/import.log" || fail "no screenshot: $(cat "$work/import.log")"
    xdotool key Escape
    expect_exit 0
    pngtopnm "$work/window.png" >"$work/window.ppm" 2>/dev/null || fail "not a PNG file"
    [ "$(pnmfile "$work/window.ppm" | grep -o '[0-9]* by [0-9]*')" == "640 by 480" ] || fail "$(pnmfile "$work/window.ppm")"
    [ "$(colours_in "$work/window.ppm" 0 240 400 240)" -eq 1 ] || fail "the lower left of the screen is not plain"
    local middle bottom
    middle=$(pamcut -left 320 -top 240 -width 1 -height 1 "$work/window.ppm" | ppmhist -noheader | awk '{ print $1, $2, $3 }')
    bottom=$(pamcut -left 0 -top 479 -width 1 -height 1 "$work/window.ppm" | ppmhist -noheader | awk '{ print $1, $2, $3 }')
    [ "$middle" == "$bottom" ] || fail "the last row is '$bottom', the background '$middle'"
}

# Settings written before the first start, as "NAME HEX" pairs.
preset() {
    mkdir -p "$(dirname "$registry")"
    { printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Velmo]\r\n'
      while [ $# -ge 2 ]; do printf '"%s"=dword:%s\r\n' "$1" "$2"; shift 2; done; } >"$registry"
}

# The window $wid, frame included, as "LEFT TOP RIGHT BOTTOM" in screen pixels: the client area
# from xwininfo grown by the frame the window manager reports in _NET_FRAME_EXTENTS.
outer_rect() {
    local frame; frame=$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    xwininfo -id "$wid" | awk -v f="${frame:-0,0,0,0}" '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 }
        END { split(f, e, ","); print x - e[1], y - e[3], x + w + e[2], y + h + e[4] }'
}

inside_screen() {  # the window $wid, frame included, lies inside the 1024x768 screen
    local r; read -r -a r <<<"$(outer_rect)"
    [ "${r[0]}" -ge 0 ] && [ "${r[1]}" -ge 0 ] && [ "${r[2]}" -le 1024 ] && [ "${r[3]}" -le 768 ]
}

framed() {  # the window manager has put a frame with a title bar around $wid
    xprop -id "$wid" _NET_FRAME_EXTENTS | awk -F'[=,]' '{ exit !($4 > 0) }'
}

no_error_box() { ! xdotool search --onlyvisible --name '^Error$' | grep -q .; }

focus_window() {  # focus_window TITLE-REGEX: waits for the (new) window and focuses it; sets wid
    wait_until 30 sh -c "xdotool search --onlyvisible --name '$1' | grep -q ." || fail "no window titled '$1'"
    wid=$(xdotool search --onlyvisible --name "$1" | head -1)
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    sleep 0.3
}

dismiss_error_box() {
    wait_until 30 sh -c 'xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "no message box"
    local box; box=$(xdotool search --onlyvisible --name '^Error$' | head -1)
    xdotool windowactivate --sync "$box" >/dev/null 2>&1
    xdotool key Return
    wait_until 20 no_error_box || fail "the box stayed"
}

# With the screen's own size (Xvfb's one mode, which reports 0 Hz) as the full-screen size,
# Alt+Enter goes full screen without a mode change and without a message, and back.
case_fullscreen() {
    preset FullscreenWidth 00000400 FullscreenHeight 00000300
    start_example '^Velmo example \(640x480\)'
    xdotool key alt+Return
    focus_window '^Velmo example \(1024x768\)'
    wait_until 5 sh -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" || fail "not in the full-screen state"
    local geometry; geometry=$(xwininfo -id "$wid" | grep -E 'Absolute|Width|Height' | tr -s ' ' | tr '\n' ' ')
    [[ "$geometry" == *"X: 0 "*"Y: 0 "*"Width: 1024 "*"Height: 768 "* ]] || fail "does not cover the screen: $geometry"
    no_error_box || fail "a message box in full screen"
    grep -q '^Error:' "$out" && fail "a message on the way to full screen"
    xdotool key alt+Return
    focus_window '^Velmo example \(640x480\)'
    [ "$(client_size)" == "640x480" ] || fail "client area back in the window $(client_size)"
    xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN && fail "still in the full-screen state"
    framed || fail "no frame around the window"
    inside_screen || fail "the window runs off the screen: $(outer_rect)"
    grep -q '^Error:' "$out" && fail "a message: $(grep '^Error:' "$out")"
    xdotool key Escape
    expect_exit 0
    expect_dword Fullscreen 00000000
}

# The client pixels of the options dialog's "Fullscreen" box (the dialog of the 640x480 window at
# (120, 65), content origin (136, 113); the box at (200, 160) in the content, its square inside a
# 3-pixel frame): "white" when unticked, "marked" when the check mark is drawn.
fullscreen_box() {
    local origin; origin=$(xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
        END { print x "," y }')
    import -window root "$work/screen.png" 2>/dev/null || return 1
    local colours; colours=$(convert "$work/screen.png" -crop "12x12+$((${origin%,*} + 341))+$((${origin#*,} + 285))" \
        -depth 8 -unique-colors txt:- | tail -n +2 | grep -vc 'FFFFFF')
    [ "$colours" -eq 0 ] && echo white || echo marked
}
box_is() { [ "$(fullscreen_box)" == "$1" ]; }

# A full-screen size the screen lacks: ticking "Fullscreen" and pressing "Apply" shows the message,
# then the window, frame included, lies inside the screen and the box is unticked. Alt+F4 is the
# window manager's close: the program ends as from its close button, settings saved.
case_fallback() {
    preset FullscreenWidth 00000500 FullscreenHeight 00000400
    start_example '^Velmo example \(640x480\)'
    xdotool key F1
    wait_until 20 box_is white || fail "no unticked Fullscreen box after F1"
    xdotool mousemove --window "$wid" 350 291 click 1
    wait_until 20 box_is marked || fail "the Fullscreen box did not tick"
    xdotool mousemove --window "$wid" 446 371 click 1  # "Apply"
    dismiss_error_box
    grep -q "^Error: Couldn't set fullscreen mode" "$out" || fail "the message was not on stderr"
    focus_window '^Velmo example'
    framed || fail "no frame around the window"
    inside_screen || fail "the window runs off the screen: $(outer_rect)"
    [ "$(xdotool getwindowname "$wid")" == "Velmo example ($(client_size))" ] ||
        fail "title '$(xdotool getwindowname "$wid")' for the client area $(client_size)"
    wait_until 20 box_is white || fail "the Fullscreen box is still ticked"
    local size; size=$(client_size)
    xdotool key alt+F4
    expect_exit 0
    expect_dword Fullscreen 00000000
    expect_dword FullscreenWidth 00000500
    expect_dword WindowedWidth "$(printf '%08x' "${size%x*}")"
}

# The X server ends under the program: the same end as on wayland (example_wayland_e2e.sh
# displaylost): the message, the settings of the run saved, exit code 1.
case_displaylost() {
    start_example '^Velmo example'
    xdotool key space  # the frame counter off: a setting of this run
    sleep 0.3
    kill "$wm_pid" "$xvfb_pid"
    wait "$wm_pid" "$xvfb_pid" 2>/dev/null
    wm_pid= xvfb_pid=
    expect_exit 1 20
    grep -q '^Error: Lost the connection to the display; the settings are saved$' "$out" || fail "no message on stderr"
    expect_dword ShowFPS 00000000
    [ "$(grep -c '=dword:' "$registry")" -eq 19 ] || fail "not 19 values: $(cat "$registry")"
}

start_x
"case_$case_name"
echo "PASS ($case_name)"
