#!/usr/bin/env bash
# End-to-end tests of the wayland backend: each run starts its own Xvfb with weston inside it,
# starts the probe program with WAYLAND_DISPLAY and no DISPLAY, drives it with xdotool through
# weston's X window, reads pictures with weston-screenshooter and the clipboard with wl-paste.
#   wayland_e2e.sh CASE PROBE
set -uo pipefail
case_name=$1
probe=$2
work=$(mktemp -d /tmp/velmo-wl-e2e.XXXXXX)
out=$work/probe.out
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/wayland_session.sh"

# Starts the probe clearing to a colour and finds its 320x240 client area on weston's output
# (origin in ox, oy); our title bar (weston draws none) is above it.
start_probe() {  # start_probe R G B '#RRGGBB' [ENV=VALUE...]
    start_on_wayland "$out" "${@:5}" "$probe" window "$1" "$2" "$3" 90
    wait_until 30 grep -q '^READY' "$out" || fail "the probe never drew a frame"
    pointer_to 1015 5  # the pointer away from where the window may be
    local where deadline=$((SECONDS + 15))
    while :; do
        shot_now "$work/start.png" && where=$(find_colour "$work/start.png" "$4") && [[ "$where" == 320x240+* ]] && break
        [ $SECONDS -ge $deadline ] && fail "the probe's 320x240 client area of $4 is not on the screen (found '$where')"
        sleep 0.3
    done
    IFS=+ read -r _ ox oy <<<"$where"
    keyboard_ready
}

# Waits until keys reach the probe (weston hands the keyboard to a new window a moment after it
# shows): Shift is pressed until the probe reports it, then the test's own keys start.
keyboard_ready() {
    local shifts; shifts=$(grep -c '^KEY up sys=0 vk=0x10' "$out")
    wait_until 10 sh -c "xdotool key Shift_L; sleep 0.2; [ \$(grep -c '^KEY up sys=0 vk=0x10' '$out') -gt $shifts ]" ||
        fail "no keys reach the probe"
    sleep 0.3
}

lines() { grep -c '' "$out"; }

# Runs an action and checks that exactly these lines follow in the probe's messages (the protocol
# log of WAYLAND_DEBUG is left out).
messages() { grep -v '^\[' "$out"; }
expect_after() {  # expect_after "expected lines" command...
    local expected=$1; shift
    local before; before=$(messages | wc -l)
    "$@" || fail "action failed: $*"
    local want; want=$(printf '%s\n' "$expected" | wc -l)
    wait_until 5 sh -c "[ \$(grep -v '^\[' '$out' | wc -l) -ge $((before + want)) ]"
    sleep 0.2
    local got; got=$(messages | tail -n +$((before + 1)))
    [ "$got" == "$expected" ] || fail "after '$*' expected:
$expected
got:
$got"
}

# The window is titled as asked, and the GL picture fills it with the clear colour.
case_clear() {
    # The protocol log shows the requests the probe made of the compositor.
    start_probe 0.2 0.4 0.8 '#3366CC' WAYLAND_DEBUG=client
    grep -q 'xdg_toplevel@[0-9]*\.set_title("Velmo probe")' "$out" || fail "no xdg toplevel titled 'Velmo probe'"
    grep -q 'xdg_toplevel@[0-9]*\.set_app_id("velmo")' "$out" || fail "no app id"
    grep -q '^GL_VERSION [2-9]\.[0-9]' "$out" || fail "GL_VERSION below 2.0: $(grep '^GL_VERSION' "$out")"
    grep -q '^PLATFORM_EXTENSIONS .*WGL_ARB_pixel_format' "$out" || fail "no WGL_ARB_pixel_format"
    # Every pixel of the 320x240 client area is the clear colour, the corners too.
    local exact; exact=$(count_colour "$work/start.png" '#3366CC' "320x240+$ox+$oy")
    [ "$exact" -eq 76800 ] || fail "$exact pixels of the clear colour, not 320x240"
    # Our title bar above it shows the title: dark text on its light grey.
    local ink; ink=$(convert "$work/start.png" -crop "296x23+$ox+$((oy - 24))" +repage -colorspace Gray -threshold 30% -negate -format '%[fx:int(mean*w*h)]' info:)
    [ "$ink" -ge 40 ] || fail "the title bar shows no title ($ink dark pixels)"
}

case_keys() {
    start_probe 0.2 0.4 0.8 '#3366CC'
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
    expect_after "KEY down sys=0 vk=0x70 alt=0 repeat=0
KEY up sys=0 vk=0x70 alt=0 repeat=0" xdotool key F1
    expect_after "KEY down sys=1 vk=0x79 alt=0 repeat=0
KEY up sys=1 vk=0x79 alt=0 repeat=0" xdotool key F10
    expect_after "KEY down sys=0 vk=0x7b alt=0 repeat=0
KEY up sys=0 vk=0x7b alt=0 repeat=0" xdotool key F12
    expect_after "KEY down sys=0 vk=0x25 alt=0 repeat=0
KEY up sys=0 vk=0x25 alt=0 repeat=0" xdotool key Left
    expect_after "KEY down sys=0 vk=0x26 alt=0 repeat=0
KEY up sys=0 vk=0x26 alt=0 repeat=0" xdotool key Up
    expect_after "KEY down sys=0 vk=0x21 alt=0 repeat=0
KEY up sys=0 vk=0x21 alt=0 repeat=0" xdotool key Prior
    expect_after "KEY down sys=0 vk=0x11 alt=0 repeat=0
KEY up sys=0 vk=0x11 alt=0 repeat=0" xdotool key Control_L
    expect_after "KEY down sys=0 vk=0x6b alt=0 repeat=0
KEY up sys=0 vk=0x6b alt=0 repeat=0" xdotool key KP_Add
    expect_after "KEY down sys=0 vk=0xba alt=0 repeat=0
KEY up sys=0 vk=0xba alt=0 repeat=0" xdotool key semicolon
    # Alt+Enter: system keys with bit 29 while Alt is held (xdotool lets go of Alt first).
    expect_after "KEY down sys=1 vk=0x12 alt=1 repeat=0
KEY down sys=1 vk=0x0d alt=1 repeat=0
KEY up sys=1 vk=0x12 alt=0 repeat=0
KEY up sys=0 vk=0x0d alt=0 repeat=0" xdotool key alt+Return
    # A held key repeats (timed by us from the compositor's repeat_info) and ends with one key-up.
    local before; before=$(messages | wc -l)
    xdotool keydown b; sleep 1.2; xdotool keyup b; sleep 0.3
    local held; held=$(messages | tail -n +$((before + 1)))
    local first repeats ups
    first=$(grep -c 'KEY down sys=0 vk=0x42 alt=0 repeat=0' <<<"$held")
    repeats=$(grep -c 'KEY down sys=0 vk=0x42 alt=0 repeat=1' <<<"$held")
    ups=$(grep -c 'KEY up sys=0 vk=0x42' <<<"$held")
    [ "$first" -eq 1 ] && [ "$repeats" -ge 2 ] && [ "$ups" -eq 1 ] || fail "autorepeat: $first first, $repeats repeats, $ups ups:
$held"
    # Losing the keyboard (wl-paste takes it for a moment) releases a held key at once; its real
    # release later gives nothing more.
    before=$(messages | wc -l)
    xdotool keydown Up
    wait_until 5 sh -c "grep -v '^\[' '$out' | tail -n +$((before + 1)) | grep -q '^KEY down sys=0 vk=0x26'" || fail "Up not pressed"
    timeout 5 wl-paste -n >/dev/null 2>&1
    wait_until 5 sh -c "grep -v '^\[' '$out' | tail -n +$((before + 1)) | grep -q '^KEY up sys=0 vk=0x26'" ||
        { xdotool keyup Up; fail "the held key was not released when the keyboard went away"; }
    xdotool keyup Up
    sleep 0.3
    [ "$(messages | tail -n +$((before + 1)) | grep -c '^KEY up sys=0 vk=0x26')" -eq 1 ] || fail "Up released twice"
}

case_mouse() {
    start_probe 0.2 0.4 0.8 '#3366CC'
    expect_after "MOVE 50 60" pointer_to $((ox + 50)) $((oy + 60))
    expect_after "BUTTON L down 50 60
BUTTON L up 50 60" xdotool click 1
    expect_after "BUTTON R down 50 60
BUTTON R up 50 60" xdotool click 3
    # Wheel positions are screen coordinates: the window's client origin (where the program put
    # it, 40,40) plus the pointer's place in it.
    expect_after "WHEEL 120 90 100
WHEEL -120 90 100
WHEEL -120 90 100" xdotool click 4 click 5 click 5
    # A warp can't move a Wayland pointer: it arrives as one movement at its target, as on X11.
    local before; before=$(messages | wc -l)
    xdotool key F2
    wait_until 5 sh -c "grep -v '^\[' '$out' | tail -n +$((before + 1)) | grep -q '^KEY up sys=0 vk=0x71'"
    sleep 0.3
    local moves; moves=$(messages | tail -n +$((before + 1)) | grep -v '^KEY')
    [ "$moves" == "WARPED
MOVE 160 120" ] || fail "warp gave: $moves"
}

# The text goes to wl-paste; another client's selection (wl-copy) replaces ours, and ours comes back.
case_clipboard() {
    start_probe 0.2 0.4 0.8 '#3366CC'
    xdotool key F3
    wait_until 5 grep -q '^CLIPBOARD SET' "$out" || fail "clipboard not set"
    local got; got=$(timeout 5 wl-paste -n | od -An -c | tr -s ' ')
    local want; want=$(printf 'camPos = vec3(1.000000000000000f, 2.000000000000000f, 3.000000000000000f);\r\n' | od -An -c | tr -s ' ')
    [ "$got" == "$want" ] || fail "clipboard holds: $got"
    timeout 5 wl-paste -l | grep -qx 'text/plain;charset=utf-8' || fail "no text/plain;charset=utf-8 offered"
    timeout 5 wl-paste -n -t UTF8_STRING | grep -q '^camPos = vec3' || fail "UTF8_STRING not served"
    timeout 5 wl-copy "from another program" || fail "wl-copy failed"
    sleep 0.3
    [ "$(timeout 5 wl-paste -n)" == "from another program" ] || fail "wl-copy's text did not replace ours"
    # wl-copy took the keyboard for a moment: a click gives it back to the probe.
    pointer_to $((ox + 10)) $((oy + 10))
    xdotool click 1
    local sets; sets=$(grep -c '^CLIPBOARD SET' "$out")
    xdotool key F3
    wait_until 5 sh -c "[ \$(grep -c '^CLIPBOARD SET' '$out') -gt $sets ]" || fail "clipboard not set again"
    timeout 5 wl-paste -n | grep -q '^camPos = vec3' || fail "our text did not come back after wl-copy"
}

# Waits for the message box on the screen (its light grey background); sets bx, by, bw, bh.
find_box() {
    local where deadline=$((SECONDS + 10))
    while :; do
        shot_now "$work/box.png" && where=$(find_colour "$work/box.png" '#E0E0E0') && [[ "$where" =~ ^[0-9]{3}x[0-9]{2,3}\+ ]] && break
        [ $SECONDS -ge $deadline ] && fail "no message box on the screen (found '$where')"
        sleep 0.3
    done
    IFS=x+ read -r bw bh bx by <<<"$where"
}

# The box is a window of its own with the text and an OK button, modal until Enter, Escape or a
# click on OK.
case_messagebox() {
    start_probe 0.2 0.4 0.8 '#3366CC'
    xdotool key F4
    wait_until 5 grep -q '^BOX SHOWN' "$out" || fail "box not requested"
    find_box
    # Drawn: dark text on the light background.
    local ink; ink=$(convert "$work/box.png" -crop "${bw}x$((bh / 2))+$bx+$by" +repage -colorspace Gray -threshold 30% -negate -format '%[fx:int(mean*w*h)]' info:)
    [ "$ink" -ge 30 ] || fail "the box shows no text ($ink dark pixels)"
    sleep 0.5
    grep -q '^BOX DISMISSED' "$out" && fail "dismissed before Enter"
    xdotool key Return
    wait_until 5 grep -q '^BOX DISMISSED' "$out" || fail "Enter did not dismiss the box"
    local way
    for way in escape click; do
        local shown dismissed
        shown=$(grep -c '^BOX SHOWN' "$out")
        dismissed=$(grep -c '^BOX DISMISSED' "$out")
        keyboard_ready
        xdotool key F4
        wait_until 5 sh -c "[ \$(grep -c '^BOX SHOWN' '$out') -gt $shown ]" || fail "box not shown again"
        find_box
        if [ $way == escape ]; then
            xdotool key Escape
        else
            # OK is centred, 20 pixels above the bottom edge, 26 high.
            pointer_to $((bx + bw / 2)) $((by + bh - 20 - 13))
            xdotool click 1
        fi
        wait_until 5 sh -c "[ \$(grep -c '^BOX DISMISSED' '$out') -gt $dismissed ]" || fail "$way did not dismiss the box"
    done
}

# A resize by the user (weston: Super and the right button dragged from near a corner) reaches the
# program as a size change; the GL picture and our title bar follow it.
case_resize() {
    start_probe 0.2 0.4 0.8 '#3366CC'
    pointer_to $((ox + 300)) $((oy + 200))
    xdotool keydown super mousedown 3
    sleep 0.2
    xdotool mousemove_relative -- 30 20
    sleep 0.2
    xdotool mousemove_relative -- 30 20
    sleep 0.3
    xdotool mouseup 3 keyup super
    wait_until 5 grep -q '^SIZE 380 280' "$out" || fail "no size message for 380x280: $(grep '^SIZE' "$out" | tr '\n' ' ')"
    pointer_to 1015 5
    local where deadline=$((SECONDS + 10))
    while :; do
        shot_now "$work/resized.png" && where=$(find_colour "$work/resized.png" '#3366CC') && [[ "$where" == 380x280+* ]] && break
        [ $SECONDS -ge $deadline ] && fail "the picture did not follow the new size (found '$where')"
        sleep 0.3
    done
    IFS=+ read -r _ ox oy <<<"$where"
    [ "$(count_colour "$work/resized.png" '#3366CC' "380x280+$ox+$oy")" -eq 106400 ] || fail "the resized client area is not all the clear colour"
    [ "$(count_colour "$work/resized.png" '#D0D0D0' "1x1+$((ox + 380 - 30))+$((oy - 3))")" -eq 1 ] || fail "the title bar did not grow with the window"
}

# The close box of our title bar asks the program to close: its window closes and it ends with 0.
case_close() {
    start_probe 0.2 0.4 0.8 '#3366CC'
    pointer_to $((ox + 320 - 12)) $((oy - 12))
    xdotool click 1
    wait_until 10 grep -q '^EXIT 0' "$out" || fail "no exit after the close request"
    grep -q '^CLOSE' "$out" || fail "no close message"
    wait "$app_pid"; local status=$?
    app_pid=
    [ $status -eq 0 ] || fail "probe exit status $status"
}

# weston's output and its one mode; a Wayland client can't change modes.
case_modes() {
    start_on_wayland "$out" "$probe" modes
    wait_until 20 sh -c "! kill -0 $app_pid" || fail "modes did not end"
    wait "$app_pid" || fail "modes failed"
    app_pid=
    grep -q '^MONITOR 0 0 1024 768 work 0 0 1024 768 primary=1' "$out" || fail "monitor"
    grep -q '^MODE 1024x768 32 bits 60 Hz' "$out" || fail "weston's mode not listed"
    grep -q '^CURRENT 1024x768 32 bits 60 Hz' "$out" || fail "current mode"
    grep -q '^CHANGE missing -2' "$out" || fail "a mode that does not exist must be refused"
}

# A popup covering the monitor is full screen on it: it covers all of weston's output.
case_fullscreen() {
    start_probe 0.0 1.0 0.0 '#00FF00' WAYLAND_DEBUG=client
    xdotool key F5
    wait_until 10 grep -q '^FULLSCREEN 1024 768' "$out" || fail "no full-screen window"
    local where deadline=$((SECONDS + 15))
    while :; do
        shot_now "$work/full.png" && where=$(find_colour "$work/full.png" '#00FF00') && [ "$where" == "1024x768+0+0" ] && break
        [ $SECONDS -ge $deadline ] && fail "the full-screen window does not cover the output (found '$where')"
        sleep 0.3
    done
    grep -q 'xdg_toplevel@[0-9]*\.set_fullscreen' "$out" || fail "no set_fullscreen request"
}

command -v weston >/dev/null && command -v weston-screenshooter >/dev/null && command -v wl-paste >/dev/null ||
    { echo "SKIP ($case_name): weston, weston-screenshooter or wl-clipboard missing"; exit 0; }
start_wayland
"case_$case_name"
echo "PASS ($case_name)"
