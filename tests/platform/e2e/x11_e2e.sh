#!/usr/bin/env bash
# End-to-end tests of the x11 backend: each run starts its own Xvfb (on a free display number)
# and openbox, drives the probe program with xdotool, xclip, wmctrl and ImageMagick as a user
# would, and cleans everything up.   x11_e2e.sh CASE PROBE
set -uo pipefail
case_name=$1
probe=$2
work=$(mktemp -d /tmp/velmo-e2e.XXXXXX)
out=$work/probe.out
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/x11_session.sh"

start_probe() {  # start_probe R G B [MODE]
    "$probe" "${4:-window}" "$1" "$2" "$3" 90 >"$out" 2>&1 &
    app_pid=$!
    wait_until 30 grep -q '^READY' "$out" || fail "the probe never drew a frame"
    wid=$(xdotool search --name '^Velmo probe$' | head -1)
    [ -n "$wid" ] || fail "no window titled 'Velmo probe'"
    xdotool windowactivate --sync "$wid" || fail "could not focus the probe"
    sleep 0.2
}

lines() { wc -l <"$out"; }

# Runs an action and checks that exactly these lines (a here-string) follow in the probe's output.
expect_after() {  # expect_after "expected lines" command...
    local expected=$1; shift
    local before; before=$(lines)
    "$@" || fail "action failed: $*"
    local want; want=$(printf '%s\n' "$expected" | wc -l)
    wait_until 5 sh -c "[ \$(wc -l <'$out') -ge $((before + want)) ]"
    sleep 0.2
    local got; got=$(tail -n +$((before + 1)) "$out")
    [ "$got" == "$expected" ] || fail "after '$*' expected:
$expected
got:
$got"
}

# "r,g,b" from ImageMagick's txt: form (its #RRGGBB column; the last column may be a colour name).
rgb_of_txt() {
    local hex; hex=$(sed -n 's/.* #\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -1)
    [ -n "$hex" ] && printf '%d,%d,%d' "0x${hex:0:2}" "0x${hex:2:2}" "0x${hex:4:2}"
}

pixel_at() {  # pixel_at X Y -> "r,g,b" of the probe window's screenshot
    import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | rgb_of_txt
}

case_clear() {
    start_probe 0.2 0.4 0.8
    local version; version=$(sed -n 's/^GL_VERSION \([0-9]*\)\.\([0-9]*\).*/\1 \2/p' "$out")
    read -r major minor <<<"$version"
    [ -n "$major" ] && [ $((major * 256 + minor)) -ge 512 ] || fail "GL_VERSION below 2.0: $version"
    grep -q '^GL_EXTENSIONS [1-9]' "$out" || fail "no GL extensions"
    grep -q '^PLATFORM_EXTENSIONS .*WGL_ARB_pixel_format' "$out" || fail "no WGL_ARB_pixel_format"
    grep -q '^PROBE .*WGL_ARB_multisample' "$out" || fail "the hidden probe window saw no WGL_ARB_multisample"
    for point in "10 10" "300 200"; do
        local rgb; rgb=$(pixel_at $point)
        [ "$rgb" == "51,102,204" ] || fail "pixel at $point is '$rgb', not 51,102,204"
    done
}

# The probe's context, deleted as unused, may serve the window of its pixel format: it must start
# as a new one would, its viewport and scissor box the window's 320x240, not the probe's 8x8.
case_probecontext() {
    for mode in window window-after-probe; do
        start_probe 0.2 0.4 0.8 "$mode"
        grep -q '^VIEWPORT 0 0 320 240 SCISSOR 0 0 320 240$' "$out" ||
            fail "$mode: the new context's $(grep '^VIEWPORT' "$out"), not the window's 0 0 320 240"
        local rgb; rgb=$(pixel_at 300 200)
        [ "$rgb" == "51,102,204" ] || fail "$mode: pixel at 300 200 is '$rgb', not 51,102,204"
        kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null
    done
}

case_keys() {
    start_probe 0 0 0
    expect_after "KEY down sys=0 vk=0x41 alt=0 repeat=0
KEY up sys=0 vk=0x41 alt=0 repeat=0" xdotool key a
    expect_after "KEY down sys=0 vk=0x10 alt=0 repeat=0
KEY down sys=0 vk=0x41 alt=0 repeat=0
KEY up sys=0 vk=0x10 alt=0 repeat=0
KEY up sys=0 vk=0x41 alt=0 repeat=0" xdotool key A
    expect_after "KEY down sys=0 vk=0x31 alt=0 repeat=0
KEY up sys=0 vk=0x31 alt=0 repeat=0" xdotool key 1
    expect_after "KEY down sys=0 vk=0x0d alt=0 repeat=0
KEY up sys=0 vk=0x0d alt=0 repeat=0" xdotool key Return
    expect_after "KEY down sys=0 vk=0x1b alt=0 repeat=0
KEY up sys=0 vk=0x1b alt=0 repeat=0" xdotool key Escape
    expect_after "KEY down sys=0 vk=0x20 alt=0 repeat=0
KEY up sys=0 vk=0x20 alt=0 repeat=0" xdotool key space
    expect_after "KEY down sys=0 vk=0x70 alt=0 repeat=0
KEY up sys=0 vk=0x70 alt=0 repeat=0" xdotool key F1
    expect_after "KEY down sys=1 vk=0x79 alt=0 repeat=0
KEY up sys=1 vk=0x79 alt=0 repeat=0" xdotool key F10
    expect_after "KEY down sys=0 vk=0x7b alt=0 repeat=0
KEY up sys=0 vk=0x7b alt=0 repeat=0" xdotool key F12
    expect_after "KEY down sys=0 vk=0x25 alt=0 repeat=0
KEY up sys=0 vk=0x25 alt=0 repeat=0" xdotool key Left
    expect_after "KEY down sys=0 vk=0x21 alt=0 repeat=0
KEY up sys=0 vk=0x21 alt=0 repeat=0" xdotool key Prior
    expect_after "KEY down sys=0 vk=0x10 alt=0 repeat=0
KEY up sys=0 vk=0x10 alt=0 repeat=0" xdotool key Shift_L
    expect_after "KEY down sys=0 vk=0x11 alt=0 repeat=0
KEY up sys=0 vk=0x11 alt=0 repeat=0" xdotool key Control_L
    expect_after "KEY down sys=0 vk=0x6b alt=0 repeat=0
KEY up sys=0 vk=0x6b alt=0 repeat=0" xdotool key KP_Add
    expect_after "KEY down sys=0 vk=0xba alt=0 repeat=0
KEY up sys=0 vk=0xba alt=0 repeat=0" xdotool key semicolon
    expect_after "KEY down sys=0 vk=0xdb alt=0 repeat=0
KEY up sys=0 vk=0xdb alt=0 repeat=0" xdotool key bracketleft
    # Alt+Enter: system keys with bit 29 while Alt is held (xdotool lets go of Alt first).
    expect_after "KEY down sys=1 vk=0x12 alt=1 repeat=0
KEY down sys=1 vk=0x0d alt=1 repeat=0
KEY up sys=1 vk=0x12 alt=0 repeat=0
KEY up sys=0 vk=0x0d alt=0 repeat=0" xdotool key alt+Return
    # A held key repeats as key-downs and ends with one key-up.
    local before; before=$(lines)
    xdotool keydown b; sleep 1.2; xdotool keyup b; sleep 0.3
    local held; held=$(tail -n +$((before + 1)) "$out")
    local first repeats ups
    first=$(grep -c 'KEY down sys=0 vk=0x42 alt=0 repeat=0' <<<"$held")
    repeats=$(grep -c 'KEY down sys=0 vk=0x42 alt=0 repeat=1' <<<"$held")
    ups=$(grep -c 'KEY up sys=0 vk=0x42' <<<"$held")
    [ "$first" -eq 1 ] && [ "$repeats" -ge 2 ] && [ "$ups" -eq 1 ] || fail "autorepeat: $first first, $repeats repeats, $ups ups:
$held"
}

# The key table follows the layout, is rebuilt when the mapping changes, and falls back to the key's
# position for symbols of another script.
case_layouts() {
    start_probe 0 0 0
    setxkbmap de || fail "setxkbmap de"
    sleep 0.5
    # German: the key right of T types z, so it is VK_Z; the one left of X types y.
    expect_after "KEY down sys=0 vk=0x5a alt=0 repeat=0
KEY up sys=0 vk=0x5a alt=0 repeat=0" xdotool key z
    expect_after "KEY down sys=0 vk=0x59 alt=0 repeat=0
KEY up sys=0 vk=0x59 alt=0 repeat=0" xdotool key y
    setxkbmap fr || fail "setxkbmap fr"
    sleep 0.5
    # AZERTY: the top row gives digits (its shifted characters), a is where Q is on US.
    expect_after "KEY down sys=0 vk=0x31 alt=0 repeat=0
KEY up sys=0 vk=0x31 alt=0 repeat=0" xdotool key ampersand
    expect_after "KEY down sys=0 vk=0x41 alt=0 repeat=0
KEY up sys=0 vk=0x41 alt=0 repeat=0" xdotool key a
    setxkbmap ru || fail "setxkbmap ru"
    sleep 0.5
    # Cyrillic symbols have no code: the key's position decides (ef is on the A key).
    expect_after "KEY down sys=0 vk=0x41 alt=0 repeat=0
KEY up sys=0 vk=0x41 alt=0 repeat=0" xdotool key Cyrillic_ef
    expect_after "KEY down sys=0 vk=0x70 alt=0 repeat=0
KEY up sys=0 vk=0x70 alt=0 repeat=0" xdotool key F1
    # Two groups, the second (Russian) active: its letters still give their positions' codes.
    setxkbmap -layout us,ru || fail "setxkbmap us,ru"
    sleep 0.5
    expect_after "KEY down sys=0 vk=0x51 alt=0 repeat=0
KEY up sys=0 vk=0x51 alt=0 repeat=0" xdotool key q
    xkb_lock_group 1
    expect_after "KEY down sys=0 vk=0x51 alt=0 repeat=0
KEY up sys=0 vk=0x51 alt=0 repeat=0" xdotool key Cyrillic_shorti
}

# Locks the keyboard to an XKB group, the way a layout switcher does.
xkb_lock_group() {
    python3 - "$1" <<'PY' || fail "could not lock the XKB group"
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(None)
if not d or not x.XkbLockGroup(ctypes.c_void_p(d), 0x100, int(sys.argv[1])):
    sys.exit(1)
x.XSync(ctypes.c_void_p(d), 0)
x.XCloseDisplay(ctypes.c_void_p(d))
PY
    sleep 0.5
}

case_mouse() {
    start_probe 0 0 0
    local X Y
    X=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left X: *//p')
    Y=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left Y: *//p')
    expect_after "MOVE 50 60" xdotool mousemove --window "$wid" 50 60
    expect_after "BUTTON L down 50 60
BUTTON L up 50 60" xdotool click 1
    expect_after "BUTTON R down 50 60
BUTTON R up 50 60" xdotool click 3
    expect_after "WHEEL 120 $((X + 50)) $((Y + 60))
WHEEL -120 $((X + 50)) $((Y + 60))
WHEEL -120 $((X + 50)) $((Y + 60))" xdotool click 4 click 5 click 5
    # A warp arrives as one movement at its target, later, through the queue (the key's release may
    # come before or after it).
    local before; before=$(lines)
    xdotool key F2
    wait_until 5 sh -c "tail -n +$((before + 1)) '$out' | grep -q '^KEY up sys=0 vk=0x71'"
    sleep 0.3
    local moves; moves=$(tail -n +$((before + 1)) "$out" | grep -v '^KEY')
    [ "$moves" == "WARPED
MOVE 160 120" ] || fail "warp gave: $moves"
}

# A resize by the user reaches the program as a size change, and the GL surface follows it.
case_resize() {
    start_probe 1.0 0.0 0.0
    xdotool windowsize "$wid" 400 300 || fail "windowsize"
    wait_until 5 grep -q '^SIZE 400 300' "$out" || fail "no size message for 400x300"
    sleep 0.5
    local rgb; rgb=$(pixel_at 395 295)
    [ "$rgb" == "255,0,0" ] || fail "the grown part is '$rgb', not the clear colour"
}

# The GL picture covers the whole client area under the window manager's frame: every pixel of the
# window, the last rows and columns too, is the clear colour.
case_fill() {
    start_probe 0.0 0.6 0.4
    local size; size=$(xwininfo -id "$wid" | sed -n 's/^ *\(Width\|Height\): *\([0-9]*\)/\2/p' | tr '\n' x)
    import -window "$wid" "$work/window.png" 2>"$work/import.log" || fail "no screenshot: $(cat "$work/import.log")"
    local got; got=$(identify -format '%wx%h' "$work/window.png")
    [ "${got}x" == "$size" ] || fail "the screenshot is $got, the client area ${size%x}"
    local colours; colours=$(convert "$work/window.png" -depth 8 -unique-colors txt:- | tail -n +2)
    [ "$(wc -l <<<"$colours")" -eq 1 ] && [ "$(rgb_of_txt <<<"$colours")" == "0,153,102" ] ||
        fail "the client area is not all the clear colour: $(head -3 <<<"$colours")"
    xdotool windowsize "$wid" 500 420 || fail "windowsize"
    wait_until 5 grep -q '^SIZE 500 420' "$out" || fail "no size message for 500x420"
    sleep 0.5
    for point in "499 419" "0 419" "499 0"; do
        local rgb; rgb=$(pixel_at $point)
        [ "$rgb" == "0,153,102" ] || fail "after the resize the pixel at $point is '$rgb'"
    done
}

# The frame the backend adds for adjustWindowRect is the one openbox draws: the 320x240 client
# area asked for at (40, 40) is there, and the window's rectangle is the client area grown by
# _NET_FRAME_EXTENTS.
case_frame() {
    start_probe 0 0 0
    local geometry; geometry=$(xwininfo -id "$wid" | grep -E 'Absolute|Width|Height' | tr -s ' ' | tr '\n' ' ')
    [[ "$geometry" == *"X: 40 "*"Y: 40 "*"Width: 320 "*"Height: 240 "* ]] || fail "client area: $geometry"
    local extents; extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    local l r t b; IFS=, read -r l r t b <<<"$extents"
    [ "${t:-0}" -gt 0 ] || fail "no title bar in the frame: '$extents'"
    expect_after "KEY down sys=0 vk=0x75 alt=0 repeat=0
OUTER $((40 - l)) $((40 - t)) $((360 + r)) $((280 + b))
KEY up sys=0 vk=0x75 alt=0 repeat=0" xdotool key F6
}

case_close() {
    start_probe 0 0 0
    wmctrl -c 'Velmo probe' || fail "wmctrl -c failed"
    wait_until 10 grep -q '^EXIT 0' "$out" || fail "no exit after the close request"
    grep -q '^CLOSE' "$out" || fail "no close message"
    wait "$app_pid"; local status=$?
    app_pid=
    [ $status -eq 0 ] || fail "probe exit status $status"
}

case_clipboard() {
    start_probe 0 0 0
    xdotool key F3
    wait_until 5 grep -q '^CLIPBOARD SET' "$out" || fail "clipboard not set"
    local got; got=$(timeout 5 xclip -o -selection clipboard | od -An -c | tr -s ' ')
    local want; want=$(printf 'camPos = vec3(1.000000000000000f, 2.000000000000000f, 3.000000000000000f);\r\n' | od -An -c | tr -s ' ')
    [ "$got" == "$want" ] || fail "clipboard holds: $got"
    timeout 5 xclip -o -selection clipboard -t TARGETS | grep -q UTF8_STRING || fail "TARGETS lacks UTF8_STRING"
    timeout 5 xclip -o -selection clipboard -t STRING | grep -q '^camPos = vec3' || fail "STRING target not served"
}

case_messagebox() {
    start_probe 0 0 0
    xdotool key F4
    wait_until 5 grep -q '^BOX SHOWN' "$out" || fail "box not requested"
    wait_until 10 sh -c 'xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "no visible window titled Error"
    local box; box=$(xdotool search --onlyvisible --name '^Error$' | head -1)
    xwininfo -id "$box" | grep -q 'IsViewable' || fail "the box is not viewable"
    # The box is drawn: its screenshot has the light background and dark text.
    local colours; colours=$(import -window "$box" -format '%k' info: 2>/dev/null)
    [ "${colours:-0}" -ge 2 ] || fail "the box looks empty ($colours colours)"
    grep -q '^BOX DISMISSED' "$out" && fail "dismissed before Enter"
    xdotool windowactivate --sync "$box"
    xdotool key Return
    wait_until 5 grep -q '^BOX DISMISSED' "$out" || fail "Enter did not dismiss the box"
    wait_until 5 sh -c '! xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "the box stayed"
    # Escape and a click on OK (centred, 20 pixels above the bottom edge) dismiss it too.
    local way
    for way in escape click; do
        local shown; shown=$(grep -c '^BOX SHOWN' "$out")
        xdotool windowactivate --sync "$wid"; xdotool key F4
        wait_until 5 sh -c "[ \$(grep -c '^BOX SHOWN' '$out') -gt $shown ]" || fail "box not shown again"
        wait_until 10 sh -c 'xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "no box for $way"
        box=$(xdotool search --onlyvisible --name '^Error$' | head -1)
        xdotool windowactivate --sync "$box"
        local dismissed; dismissed=$(grep -c '^BOX DISMISSED' "$out")
        if [ $way == escape ]; then
            xdotool key Escape
        else
            local w h
            w=$(xwininfo -id "$box" | sed -n 's/.*Width: *//p'); h=$(xwininfo -id "$box" | sed -n 's/.*Height: *//p')
            xdotool mousemove --window "$box" $((w / 2)) $((h - 20 - 13)) click 1
        fi
        wait_until 5 sh -c "[ \$(grep -c '^BOX DISMISSED' '$out') -gt $dismissed ]" || fail "$way did not dismiss the box"
    done
}

case_modes() {
    "$probe" modes >"$out" 2>&1 || fail "modes failed"
    grep -q '^MONITOR 0 0 1024 768 work 0 0 1024 768 primary=1' "$out" || fail "monitor"
    grep -q '^MODE 1024x768 32 bits' "$out" || fail "Xvfb's mode not listed"
    grep -q '^CURRENT 1024x768 32 bits' "$out" || fail "current mode"
    grep -q '^CHANGE missing -2' "$out" || fail "a mode that does not exist must be refused"
}

case_fullscreen() {
    start_probe 0.0 1.0 0.0
    xdotool key F5
    wait_until 10 grep -q '^FULLSCREEN 1024 768' "$out" || fail "no full-screen window"
    sleep 0.5
    wid=$(xdotool search --name '^Velmo probe$' | head -1)
    wait_until 5 sh -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" || fail "not in the full-screen state"
    local geometry; geometry=$(xwininfo -id "$wid" | grep -E 'Absolute|Width|Height' | tr -s ' ' | tr '\n' ' ')
    [[ "$geometry" == *"X: 0 "*"Y: 0 "*"Width: 1024 "*"Height: 768 "* ]] || fail "does not cover the monitor: $geometry"
    import -window root "$work/screen.png" 2>"$work/import.log" || fail "no screenshot: $(cat "$work/import.log")"
    local rgb; rgb=$(convert "$work/screen.png" -crop 1x1+1000+700 -depth 8 txt:- | rgb_of_txt)
    [ "$rgb" == "0,255,0" ] || fail "screen corner is '$rgb'"
}

start_x
"case_$case_name"
echo "PASS ($case_name)"
