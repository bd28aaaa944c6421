#!/usr/bin/env bash
# End-to-end tests of marrowlight on the x11 backend, under its own Xvfb and openbox, driven with
# xdotool as a user would; pictures are checked with ImageMagick.
#   marrowlight_e2e.sh CASE MARROWLIGHT REFERENCE.png     CASE: run | missingmap | failedstarts
#   marrowlight_e2e.sh unrealmap MARROWLIGHT CSG_MAP_WRITER
# "run" uses the runtime tree beside MARROWLIGHT, so its LightMap.dds is baked once and kept.
set -uo pipefail
case_name=$1
program=$2
reference=$3
work=$(mktemp -d /tmp/velmo-demo-e2e.XXXXXX)
out=$work/marrowlight.out
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../e2e/pictures.sh"
export XDG_CONFIG_HOME=$work/config
export HOME=$work/home
mkdir -p "$HOME/Desktop"
registry=$XDG_CONFIG_HOME/velmo/registry/SOFTWARE/Velmo.reg
wid=


# The window's picture as X shows it (ImageMagick import).
grab() {  # grab NAME -> path
    import -window "$wid" "$work/$1.png" 2>/dev/null || fail "import could not read the window"
    echo "$work/$1.png"
}

case_run() {
    "$program" >"$out" 2>&1 &
    app_pid=$!
    # The first start bakes LightMap.dds (a progress line on stderr); the window comes after.
    wait_until 240 sh -c "xdotool search --onlyvisible --name '^Marrowlight' | grep -q ." ||
        fail "no window titled Marrowlight"
    wid=$(xdotool search --onlyvisible --name '^Marrowlight' | head -1)
    [ "$(xdotool getwindowname "$wid")" == "Marrowlight (640x480)" ] || fail "title '$(xdotool getwindowname "$wid")'"
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || fail "could not focus marrowlight"
    local bin; bin=$(dirname "$program")
    [ -s "$bin/LightMap.dds" ] || fail "no LightMap.dds beside the program"
    # The window opens before load, which reads or makes Noise.dds.
    wait_until 60 test -s "$bin/Noise.dds" || fail "no Noise.dds beside the program"
    # The first frames: the picture stops being one colour (slow under a loaded software GL).
    local shot spread_ deadline=$((SECONDS + 90))
    while :; do
        shot=$(grab start)
        spread_=$(spread "$shot")
        above "$spread_" 0.05 && break
        [ $SECONDS -ge $deadline ] && fail "the picture is mostly one colour (spread $spread_)"
        sleep 0.5
    done
    sleep 1
    shot=$(grab start)
    # The start view looks down the corridor at the light: the floor around it (lower middle) is
    # bright; the fog below the beam (upper middle) is lit a little; neither is black.
    local light fog; light=$(mean "$shot" 120x60+260+380) fog=$(mean "$shot" 200x40+220+150)
    above "$light" 0.3 || fail "no light on the floor below the light (mean $light)"
    above "$fog" 0.04 || fail "no fog in the corridor (mean $fog)"
    above "$light" "$fog" || fail "the light is not brighter than the fog ($light, $fog)"
    # The stored reference picture of the start view, within a tolerance (the fog drifts).
    convert "$shot" -resize 80x60\! "$work/small.png"
    local difference; difference=$(rmse "$work/small.png" "$reference")
    [ -n "$difference" ] || fail "could not compare with $reference"
    above 0.08 "$difference" || fail "the start view differs from the reference (RMSE $difference)"

    # F9, the screenshot key, writes Screenshot00.tga on the desktop, at the window's size.
    xdotool key F9
    wait_until 10 test -s "$HOME/Desktop/Screenshot00.tga" || fail "no Screenshot00.tga on the desktop"
    sleep 0.3
    identify "$HOME/Desktop/Screenshot00.tga" | grep -q ' 640x480 ' || fail "the screenshot is not 640x480"

    # The arrow keys fly: held forward, the view changes far more than in a second of drifting fog.
    sleep 1
    local still drift; still=$(grab still)
    drift=$(rmse "$shot" "$still")
    local needed; needed=$(awk -v d="$drift" 'BEGIN { n = 2 * d; print n > 0.03 ? n : 0.03 }')
    xdotool keydown Up
    local moved change deadline=$((SECONDS + 30))
    while :; do
        sleep 0.5
        moved=$(grab moved)
        change=$(rmse "$still" "$moved")
        above "$change" "$needed" && break
        [ $SECONDS -ge $deadline ] && { xdotool keyup Up; fail "flying forward did not change the view (RMSE $change, standing $drift)"; }
    done
    xdotool keyup Up

    [ -e "$registry" ] && fail "settings written before the exit"
    xdotool key Escape
    expect_exit 0
    [ -f "$registry" ] || fail "no settings file at exit"
    grep -q '^\[HKEY_CURRENT_USER\\SOFTWARE\\Velmo\]' "$registry" || fail "no Velmo key in the settings file"
}

# A runtime tree without the map: the message box, then exit code 1 (the start failed).
case_missingmap() {
    mkdir -p "$work/tree/bin"
    cp "$program" "$(dirname "$program")/lighting.shd" "$(dirname "$program")/preZ.shd" "$work/tree/bin/"
    "$work/tree/bin/marrowlight" >"$out" 2>&1 &
    app_pid=$!
    wait_until 30 sh -c 'xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "no message box"
    local box; box=$(xdotool search --onlyvisible --name '^Error$' | head -1)
    xdotool windowactivate --sync "$box" >/dev/null 2>&1
    xdotool key Return
    expect_exit 1
    grep -q "Error: Couldn't open \"../Models/Corridor/Map.t3d\"" "$out" || fail "the message was not on stderr"
    xdotool search --name '^Marrowlight' >/dev/null 2>&1 && fail "a window was opened"
    true
}

# Little-endian 32-bit words, as bytes on stdout.
le32() { for v in "$@"; do printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)); done; }

# A "LightMap.dds" as the demo writes it (R8, 128^3, one level), every voxel 128: the tree's
# starts read it instead of baking.
flat_light_map() {  # flat_light_map PATH
    { printf 'DDS '
      printf "$(le32 124 $((0x801007)) 128 128 0 128 0 0 0 0 0 0 0 0 0 0 0 0)"
      printf "$(le32 32 $((0x20000)) 0 8 255 0 0 0 $((0x1008)) $((0x200000)) 0 0 0)"
      head -c 2097152 /dev/zero | tr '\0' '\200'; } >"$1"
}

# A runtime tree as the build stages it, with a baked light map, in $work/tree.
make_tree() {
    local stage; stage=$(dirname "$(dirname "$program")")
    rm -rf "$work/tree"
    mkdir -p "$work/tree/bin"
    cp -r "$stage/Models" "$stage/Textures" "$work/tree/"
    cp "$program" "$stage/bin/lighting.shd" "$stage/bin/preZ.shd" "$work/tree/bin/"
    flat_light_map "$work/tree/bin/LightMap.dds"
}

# Every file of the start, missing or broken: the message box with the file and what is wrong,
# the same text on stderr, no frame, and exit code 1.
case_failedstarts() {
    local junk=$'\x93\x11\xfe\x07 not a file of any kind\x01\x80'
    # file | how (missing, or the text it is replaced with) | the message (a fixed string)
    local rows=(
        "Models/Corridor/Map.t3d|missing|Couldn't open \"../Models/Corridor/Map.t3d\""
        "Models/Corridor/Map.t3d|$junk|No polygons in \"../Models/Corridor/Map.t3d\""
        "bin/lighting.shd|missing|Couldn't load \"lighting.shd\""
        "bin/lighting.shd|$junk|Couldn't load \"lighting.shd\": it has no [Vertex shader] or [Fragment shader] section"
        "bin/preZ.shd|[Vertex shader] void main() { gl_Position = ; }|Vertex shader error:"
        "Textures/stone34.dds|missing|Couldn't open \"../Textures/stone34.dds\""
        "Textures/floor_wood_3Bump.dds|$junk|Couldn't open \"../Textures/floor_wood_3Bump.dds\""
        "Textures/Fonts/Future.dds|missing|Couldn't open \"../Textures/Fonts/Future.dds\""
        "Textures/Fonts/Future.font|missing|Couldn't open \"../Textures/Fonts/Future.font\""
        "Textures/Fonts/Future.font|$junk|Couldn't load \"../Textures/Fonts/Future.font\": a font file holds 5124 bytes, this one only 29"
    )
    local row file how message box
    for row in "${rows[@]}"; do
        IFS='|' read -r file how message <<<"$row"
        case_name="failedstarts: $file $([ "$how" = missing ] && echo missing || echo broken)"
        make_tree
        if [ "$how" = missing ]; then rm "$work/tree/$file"; else printf '%s' "$how" >"$work/tree/$file"; fi
        (cd "$work/tree/bin" && exec ./marrowlight) >"$out" 2>&1 &
        app_pid=$!
        wait_until 60 sh -c 'xdotool search --onlyvisible --name "^Error$" | grep -q .' || fail "no message box"
        box=$(xdotool search --onlyvisible --name '^Error$' | head -1)
        xdotool windowactivate --sync "$box" >/dev/null 2>&1
        xdotool key Return
        expect_exit 1 30
        grep -qF "Error: $message" "$out" || fail "the message on stderr is not \"$message\""
        [ "$(grep -c '^Error: ' "$out")" -eq 1 ] || fail "more than one message"
    done
    case_name=failedstarts
}

# A generated UnrealEd map of three rooms carved by brushes, 12 texture names, two of them with
# pictures beside it (the third argument is the program that writes it): the first start bakes
# and opens inside a lit room, Return comes back to the start, a second start reads its cache.
case_unrealmap() {
    local writer=$reference
    make_tree
    "$writer" "$work/maps" || fail "the map writer failed"
    local start
    for start in first second; do
        : >"$out"
        "$work/tree/bin/marrowlight" "$work/maps/Row.t3d" >"$out" 2>&1 &
        app_pid=$!
        wait_until 240 sh -c "xdotool search --onlyvisible --name '^Marrowlight' | grep -q ." ||
            fail "$start start: no window titled Marrowlight"
        wid=$(xdotool search --onlyvisible --name '^Marrowlight' | head -1)
        xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || fail "could not focus marrowlight"
        local shot spread_ deadline=$((SECONDS + 90))
        while :; do
            shot=$(grab "$start")
            spread_=$(spread "$shot")
            above "$spread_" 0.05 && break
            [ $SECONDS -ge $deadline ] && fail "$start start: the picture is mostly one colour (spread $spread_)"
            sleep 0.5
        done
        # Inside the first room, looking along it: walls, floor and the light's glow, not the void.
        local whole; whole=$(mean "$shot" 640x480+0+0)
        above "$whole" 0.04 || fail "$start start: the view is dark (mean $whole): not inside the level"
        if [ "$start" = first ]; then
            grep -q 'Baking LightMap-Row-' "$out" || fail "the first start did not bake the map's volume"
            # Flown away and back with Return: the start view again.
            xdotool keydown Up; sleep 1; xdotool keyup Up
            xdotool key Return
            # A loaded machine draws slowly: wait for a frame of the start view (the fog drifts a little).
            convert "$shot" -resize 80x60\! "$work/start-small.png"
            local back difference deadline=$((SECONDS + 30))
            while :; do
                sleep 0.5
                back=$(grab back)
                convert "$back" -resize 80x60\! "$work/back-small.png"
                difference=$(rmse "$work/start-small.png" "$work/back-small.png")
                above 0.08 "$difference" && break
                [ $SECONDS -ge $deadline ] && fail "Return did not bring back the start view (RMSE $difference)"
            done
        else
            grep -q 'Baking' "$out" && fail "the second start baked again"
        fi
        ls "$work/tree/bin"/LightMap-Row-*.dds >/dev/null 2>&1 || fail "no cache of the map beside the program"
        grep -q '^Error' "$out" && fail "$start start: $(grep '^Error' "$out")"
        xdotool key Escape
        expect_exit 0
    done
}

start_x
"case_$case_name"
echo "PASS ($case_name)"
