#!/bin/sh
# A Windows GUI program on the win32 backend driven from outside as a user would: started under
# Wine, found on the X display by its title, F9 through the X server (XTEST) saves a screenshot on
# the desktop, Escape ends it with exit code 0. The screenshot is read back by ImageMagick.
#   window-cycle.sh WINE-RUN VELMO-WIN32-CYCLE.EXE
run=$1
program=$2
out=$(mktemp)
status=0
fail() { echo "FAIL: $*"; status=1; }
# Waits up to $2 tenths of a second for a line matching $1 in the program's output.
wait_for() {
    i=0
    while ! grep -q "$1" "$out"; do
        i=$((i + 1))
        [ $i -gt "$2" ] && return 1
        sleep 0.1
    done
}

"$run" "$program" >"$out" 2>&1 &
pid=$!
if ! wait_for '^running' 600; then
    fail "the program did not start drawing"; cat "$out"; kill $pid 2>/dev/null; rm -f "$out"; exit 1
fi
window=$(xdotool search --name '^Velmo cycle \(320x240\)$' | head -n 1)
[ -n "$window" ] || fail "no X window titled \"Velmo cycle (320x240)\""
[ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null

xdotool key F9
if wait_for '^screenshot ' 100; then
    path=$(sed -n 's/^screenshot //p' "$out" | tr -d '\r' | head -n 1)
    file=$("$run" winepath -u "$path" 2>/dev/null | tr -d '\r')
    got=$(convert "$file" -format '%w %h %[pixel:p{5,5}] %[pixel:p{315,235}]' info: 2>&1)
    printf 'screenshot %s: %s\n' "$path" "$got"
    case "$got" in
        "320 240 srgb(64,128,191) srgb(64,128,191)" | "320 240 srgb(64,128,192) srgb(64,128,192)") ;;
        *) fail "screenshot reads \"$got\"" ;;
    esac
    rm -f "$file"
else
    fail "F9 saved no screenshot"
fi

xdotool key Escape
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
    fail "Escape did not end the program"; kill $pid
fi
wait $pid
code=$?
[ $code -eq 0 ] || fail "exit code $code"
grep -q '^quit 0' "$out" || fail "no quit message with code 0"
sed 's/\r$//' "$out"
rm -f "$out"
[ $status -eq 0 ] && echo "window cycle passed"
exit $status
