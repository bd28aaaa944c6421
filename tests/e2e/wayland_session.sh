# Shared by the wayland end-to-end scripts: a private Xvfb with weston inside it (weston's x11
# backend, its own socket and runtime folder), input through xdotool on weston's X window,
# pictures with weston-screenshooter. The sourcing script sets work, out and, optionally,
# case_name, as for x11_session.sh, starts its program with start_on_wayland (no DISPLAY in the
# program's environment: it runs natively) and keeps its pid in app_pid.
xvfb_pid= weston_pid= app_pid=
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
trap wayland_cleanup EXIT

wayland_cleanup() {
    for pid in $app_pid $weston_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
    for pid in $app_pid $weston_pid $xvfb_pid; do wait "$pid" 2>/dev/null; done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}

# Xvfb on a free display number, then weston on it with a socket of this run's own; weston is
# ready once its socket exists and its X window is there.
start_wayland() {
    mkfifo "$work/displayfd"
    # The X screen is larger than weston's window, so that the X pointer can enter the window.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local number
    read -r -t 15 number <"$work/displayfd" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$number
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    export WAYLAND_DISPLAY=velmo-e2e-$number
    # A plain dark desktop without a panel, so that windows are found on it; the output never
    # blanks. pixman: the compositor's own drawing stays cheap on a loaded machine; --debug: the
    # screenshooter protocol.
    printf '[core]\nidle-time=0\n[shell]\nbackground-color=0xff202020\npanel-position=none\n' >"$work/weston.ini"
    weston --backend=x11-backend.so --socket="$WAYLAND_DISPLAY" --width=1024 --height=768 --use-pixman \
        --idle-time=0 --debug --config="$work/weston.ini" >"$work/weston.log" 2>&1 &
    weston_pid=$!
    wait_until 30 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "weston did not start: $(tail -5 "$work/weston.log")"
    wait_until 15 sh -c 'xdotool search --class Weston | grep -q .' || fail "no weston window on the X display"
    weston_wid=$(xdotool search --class Weston | head -1)
    # weston's x11 backend takes pointer input once the X pointer has entered its window, and keys
    # once the window has the X focus.
    xdotool mousemove 1200 1000
    sleep 0.2
    xdotool mousemove 1000 700
    xdotool windowfocus "$weston_wid" 2>/dev/null
    # weston's shell puts its panel up last: a screenshot works once it answers.
    wait_until 30 shot_now "$work/ready.png" || fail "weston-screenshooter does not answer"
}

# A screenshot of weston's whole output.
shot_now() {  # shot_now FILE
    rm -f "$work"/shots/wayland-screenshot*.png
    mkdir -p "$work/shots"
    (cd "$work/shots" && timeout 10 weston-screenshooter >/dev/null 2>&1) || return 1
    local made; made=$(ls "$work"/shots/wayland-screenshot*.png 2>/dev/null | head -1)
    [ -n "$made" ] && mv "$made" "$1"
}

# Starts a program on the wayland backend with what a user's desktop gives it: WAYLAND_DISPLAY
# and no DISPLAY.
start_on_wayland() {  # start_on_wayland OUTPUT-FILE PROGRAM ARGS...
    local output=$1; shift
    env -u DISPLAY -u VELMO_PLATFORM "$@" >"$output" 2>&1 &
    app_pid=$!
}

# Where weston shows a window of one exact colour: "WIDTHxHEIGHT+X+Y" of that colour's bounding box
# (a white frame first, so that trimming keeps the colour even where it reaches the edges).
find_colour() {  # find_colour SHOT '#RRGGBB'
    local box
    box=$(convert "$1" -fill white +opaque "$2" -fill black -opaque "$2" -bordercolor white -border 1 -trim \
        -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    read -r w h x y <<<"$box"
    echo "${w}x${h}+$((x - 1))+$((y - 1))"
}

# Where weston shows the windows: "WIDTHxHEIGHT+X+Y" of what is not the desktop, the pointer's small
# picture left out (eroded away, then the box grown back).
window_box() {  # window_box SHOT
    local box
    box=$(convert "$1" -fill black -opaque '#202020' -fill white +opaque black -bordercolor black -border 11 \
        -morphology Erode Square:10 -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    read -r w h x y <<<"$box"
    [ "$w" -gt 2 ] || return 1
    echo "$((w + 20))x$((h + 20))+$((x - 21))+$((y - 21))"
}

# Pixels of exactly this colour inside a region of a screenshot.
count_colour() {  # count_colour SHOT '#RRGGBB' WxH+X+Y
    convert "$1" -crop "$3" +repage -fill white -opaque "$2" -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}

# Moves the X pointer to a point of weston's output (input reaches weston only through its window).
pointer_to() {  # pointer_to X Y
    xdotool mousemove --window "$weston_wid" "$1" "$2"
}
