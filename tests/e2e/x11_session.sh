# Shared by the end-to-end scripts: a private Xvfb with openbox for one test case, polling,
# failing with the program's output, and cleaning up whatever is left.
# The sourcing script sets, before sourcing: work (its temporary folder), out (the file that
# collects the program's output; it may not exist yet) and, optionally, case_name. It starts its
# program in the background and keeps the pid in app_pid, so that cleanup ends it.
xvfb_pid= wm_pid= app_pid=

e2e_cleanup() {
    for pid in $app_pid $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
    for pid in $app_pid $wm_pid $xvfb_pid; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL${case_name:+ ($case_name)}: $*" >&2
    # The last lines only; progress lines end in carriage returns.
    [ -f "$out" ] && { echo "--- program output (last lines):" >&2; tr '\r' '\n' <"$out" | tail -40 >&2; }
    exit 1
}

wait_until() {  # wait_until SECONDS command...: polls the command until it succeeds
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

# Xvfb on a free display number (it tells the number through -displayfd), then openbox, which
# is ready once it has set the EWMH supporting-window check on the root.
start_x() {
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/displayfd" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local number
    read -r -t 15 number <"$work/displayfd" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$number
    # The programs run on x11 even where the test itself was started on a Wayland desktop.
    export VELMO_PLATFORM=x11
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    wait_until 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "no EWMH window manager"
}

# Waits for the program in app_pid to end and checks its exit code.
expect_exit() {  # expect_exit CODE [SECONDS]
    wait_until "${2:-20}" sh -c "! kill -0 $app_pid" || fail "the program did not end"
    wait "$app_pid"
    local code=$?
    app_pid=
    [ "$code" -eq "$1" ] || fail "exit code $code, expected $1"
}
