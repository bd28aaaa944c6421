#!/usr/bin/env bash
# marrowlight.exe under Wine, driven from outside as a user would, against the Linux program on the
# same X display (test.sh's Xvfb and window manager):
#   1. the native marrowlight starts, F9 saves the Linux reference screenshot, Escape quits;
#   2. marrowlight.exe starts in a new Wine prefix of its own (so the registry and the desktop
#      folder start empty and nothing lands in the user's home), renders the corridor, F9 saves
#      Screenshot00.tga on the Wine desktop folder, Escape quits with exit code 0;
#   3. both screenshots are read back by our image tool (velmo-image info and convert) and compared,
#      with each other and with the stored reference of the start view, within a tolerance (the
#      fog drifts with time, and the two runs are a few seconds apart);
#   4. "reg query HKCU\Software\Velmo" lists the settings the program wrote, every one a REG_DWORD,
#      MouseSensibility 0x3b449ba6 among them, neither Screen nor KeyBenchmark, and the same names
#      and values as the Linux program's settings file;
#   5. without its map, marrowlight.exe shows the error message box and exits with 1.
#   marrowlight-wine.sh WINE-RUN MARROWLIGHT.EXE NATIVE-MARROWLIGHT NATIVE-VELMO-IMAGE REFERENCE.png
set -uo pipefail
run=$1
program=$2
native=$3
image_tool=$4
reference=$5

work=$(mktemp -d /tmp/velmo-wine-demo.XXXXXX)
app_pid=
prefix_made=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$prefix_made" ] && "$run" --stop >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.out; do
        [ -f "$log" ] && { echo "--- $(basename "$log"):"; tr '\r' '\n' <"$log" | tail -20; }
    done
    exit 1
}
wait_until() {  # wait_until SECONDS command...
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'; }

# drive NAME DESKTOP COMMAND...: starts the program, waits for its 640x480 window and its first
# frames, presses F9 and waits for DESKTOP/Screenshot00.tga, presses Escape and checks exit code 0.
# DESKTOP may be a command that prints the folder (run once the program is up).
drive() {
    local name=$1 desktop=$2; shift 2
    "$@" >"$work/$name.out" 2>&1 &
    app_pid=$!
    # Without the caches beside it, the first start bakes the volume before the window opens. A
    # program that ends first (no GL context, say) is reported with its code and output at once.
    wait_until 300 sh -c "xdotool search --onlyvisible --name '^Marrowlight' | grep -q . || ! kill -0 $app_pid"
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid"
        local early=$?
        app_pid=
        fail "$name: the program ended with code $early before its window appeared"
    fi
    xdotool search --onlyvisible --name '^Marrowlight' | grep -q . || fail "$name: no window titled Marrowlight"
    local wid; wid=$(xdotool search --onlyvisible --name '^Marrowlight' | head -1)
    local title; title=$(xdotool getwindowname "$wid")
    [ "$title" = "Marrowlight (640x480)" ] || fail "$name: window title \"$title\""
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || xdotool windowfocus --sync "$wid" >/dev/null 2>&1
    sleep 3  # load (the noise volume) and the first frames
    kill -0 "$app_pid" 2>/dev/null || fail "$name: the program ended on its own"
    [ -d "$desktop" ] || desktop=$($desktop) || fail "$name: no desktop folder"
    [ -e "$desktop/Screenshot00.tga" ] && fail "$name: $desktop/Screenshot00.tga exists before F9"
    xdotool key F9
    wait_until 20 test -s "$desktop/Screenshot00.tga" || fail "$name: F9 saved no $desktop/Screenshot00.tga"
    sleep 0.5  # written in one go, but give a slow disk its moment
    cp "$desktop/Screenshot00.tga" "$work/$name.tga"
    rm -f "$desktop/Screenshot00.tga"
    xdotool key Escape
    wait_until 30 sh -c "! kill -0 $app_pid" || fail "$name: Escape did not end the program"
    wait "$app_pid"
    local code=$?
    app_pid=
    [ $code -eq 0 ] || fail "$name: exit code $code"
    echo "$name: started, saved Screenshot00.tga, quit with 0"
}

# 1. Linux, with a home and settings folder of its own.
export XDG_CONFIG_HOME=$work/linux/config
mkdir -p "$work/linux/Desktop"
HOME=$work/linux drive linux "$work/linux/Desktop" "$native"
linux_settings=$XDG_CONFIG_HOME/velmo/registry/SOFTWARE/Velmo.reg
[ -f "$linux_settings" ] || fail "linux: no settings file $linux_settings"

# 2. Windows, in a new prefix whose desktop folder is a folder of this test (Wine links the shell's
# desktop to the XDG one of $HOME).
export VELMO_WINEPREFIX=$work/prefix
export HOME=$work/wine
mkdir -p "$HOME/Desktop"
prefix_made=1
"$run" --init || fail "wineboot could not make the prefix"
wine_desktop() {  # the shell's desktop folder of the prefix, as a Linux path
    local path
    path=$("$run" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' /v Desktop |
           tr -d '\r' | sed -n 's/^ *Desktop *REG_SZ *//p')
    [ -n "$path" ] && "$run" winepath -u "$path" | tr -d '\r'
}
cached=
[ -s "$(dirname "$program")/LightMap.dds" ] && cached=1
drive windows wine_desktop "$run" "$program"
# With the cache beside it (copied from the native tree), the program reads it and bakes nothing.
[ -n "$cached" ] && grep -q 'Baking LightMap.dds' "$work/windows.out" && fail "windows: baked although LightMap.dds was there"

# 3. The pictures, read by our image tool.
for name in linux windows; do
    info=$("$image_tool" info "$work/$name.tga" 2>&1) || fail "velmo-image info $name.tga: $info"
    echo "$name screenshot: $info"
    case "$info" in *"width 640, height 480,"*) ;; *) fail "$name screenshot is not 640x480" ;; esac
    "$image_tool" convert "$work/$name.tga" "$work/$name-read.tga" || fail "velmo-image convert $name.tga"
    # (ImageMagick keeps a TGA's rows as stored and only notes the bottom-left origin.)
    convert "$work/$name-read.tga" -auto-orient "$work/$name.png" || fail "ImageMagick can't read $name-read.tga"
    convert "$work/$name.png" -resize 80x60\! "$work/$name-small.png"
done
spread=$(convert "$work/windows.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
above "$spread" 0.05 || fail "the Windows picture is mostly one colour (spread $spread)"
full=$(rmse "$work/windows.png" "$work/linux.png")
small=$(rmse "$work/windows-small.png" "$work/linux-small.png")
stored=$(rmse "$work/windows-small.png" "$reference")
echo "RMSE Windows against Linux: $full (640x480), $small (80x60); against the stored start view: $stored (80x60)"
[ -n "$full" ] && [ -n "$small" ] && [ -n "$stored" ] || fail "the pictures could not be compared"
above 0.08 "$full" || fail "the Windows picture differs from the Linux one (RMSE $full)"
above 0.05 "$small" || fail "the Windows picture differs from the Linux one at 80x60 (RMSE $small)"
above 0.08 "$stored" || fail "the Windows picture differs from the stored start view (RMSE $stored)"

# 4. The settings as Windows' own tool lists them.
listing=$("$run" reg query 'HKCU\Software\Velmo' 2>&1 | tr -d '\r')
echo "$listing"
values=$(echo "$listing" | awk 'NF == 3 && $1 != "" { print $1, $2, $3 }' | sort)
[ -n "$values" ] || fail "reg query lists no values under HKCU\\Software\\Velmo"
echo "$values" | awk '$2 != "REG_DWORD" { bad = 1; print "not a REG_DWORD: " $0 } END { exit bad }' ||
    fail "a value of another type"
echo "$values" | grep -qx 'MouseSensibility REG_DWORD 0x3b449ba6' || fail "no MouseSensibility REG_DWORD 0x3b449ba6"
echo "$values" | grep -qi '^Screen ' && fail "Screen was written"
echo "$values" | grep -qi '^KeyBenchmark ' && fail "KeyBenchmark was written"
# The Linux file has the same names and values ("Name"=dword:0000002a).
linux_values=$(tr -d '\r' <"$linux_settings" | sed -n 's/^"\([^"]*\)"=dword:\([0-9a-fA-F]*\)$/\1 \2/p' |
               while read -r name hex; do printf '%s REG_DWORD 0x%x\n' "$name" "0x$hex"; done | sort)
[ "$values" = "$linux_values" ] || fail "the Windows settings differ from the Linux ones:
$(diff <(echo "$linux_values") <(echo "$values"))"
echo "settings: $(echo "$values" | wc -l) REG_DWORD values, the same as on Linux"
# 5. A runtime tree without the map: the error message box (found by its title), its message on
# stderr, no program window, exit code 1.
mkdir -p "$work/tree/bin"
cp "$program" "$(dirname "$program")/lighting.shd" "$(dirname "$program")/preZ.shd" "$work/tree/bin/"
"$run" "$work/tree/bin/$(basename "$program")" >"$work/missing.out" 2>&1 &
app_pid=$!
wait_until 60 sh -c 'xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "missing map: no message box titled Error"
box=$(xdotool search --onlyvisible --name '^Error$' | head -1)
xdotool windowactivate --sync "$box" >/dev/null 2>&1 || xdotool windowfocus --sync "$box" >/dev/null 2>&1
xdotool key Return
wait_until 30 sh -c "! kill -0 $app_pid" || fail "missing map: the program did not end after the message box"
wait "$app_pid"
code=$?
app_pid=
[ $code -eq 1 ] || fail "missing map: exit code $code"
tr -d '\r' <"$work/missing.out" | grep -q "Error: Couldn't open \"../Models/Corridor/Map.t3d\"" ||
    fail "missing map: the message was not on stderr"
xdotool search --name '^Marrowlight' >/dev/null 2>&1 && fail "missing map: a program window was opened"
echo "missing map: message box, exit code 1"
echo "marrowlight under Wine passed"
