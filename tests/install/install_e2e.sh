#!/usr/bin/env bash
# End-to-end tests of what a user installs: the demo installed with `cmake --install`, the Debian
# package made by `cpack -G DEB`, and an application of one's own built against the installed
# framework. Every program runs on the x11 backend under its own Xvfb and openbox.
#   install_e2e.sh CASE BUILD-DIR SOURCE-DIR SHARED-DIR      CASE: demo | deb | app
# The demo case leaves the caches it made in SHARED-DIR/cache/, from which the deb case seeds its
# tree, so a whole run bakes the light volume once.
set -uo pipefail
case_name=$1
build=$2
source_dir=$3
shared=$4
work=$(mktemp -d /tmp/velmo-install-e2e.XXXXXX)
chmod 755 "$work"  # the demo runs as nobody when we are root: it must reach its files
out=$work/program.out
source "$source_dir/tests/e2e/x11_session.sh"
source "$source_dir/tests/e2e/pictures.sh"
jobs=$(nproc 2>/dev/null || echo 2)
wid=

# A read-only program folder is a matter of rights, which root does not have: as root the program
# runs as nobody; otherwise as ourselves, with the installed tree made read-only.
runner=()
[ "$(id -u)" -eq 0 ] && runner=(runuser -u nobody --)
cleanup() {
    chmod -R u+w "$work" 2>/dev/null
    e2e_cleanup
}
trap cleanup EXIT

# A home for the program's user: desktop, settings and cache folders inside it.
make_home() {  # make_home DIR
    mkdir -p "$1/Desktop"
    [ ${#runner[@]} -gt 0 ] && chown -R nobody "$1"
    true
}

install_into() {  # install_into PREFIX
    cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
}

# Starts PROGRAM from FOLDER as RUNNER with HOME and its XDG folders in HOME; waits for its window
# titled TITLE (the demo may bake first) and for its first frames; sets wid.
start_program() {  # start_program TITLE HOME FOLDER PROGRAM [RUNNER...]
    local title=$1 home=$2 folder=$3 program=$4; shift 4
    (cd "$folder" && exec "$@" env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        DISPLAY="$DISPLAY" "$program") >"$out" 2>&1 &
    app_pid=$!
    wait_until 300 sh -c "xdotool search --onlyvisible --name '^$title' | grep -q ." || fail "no window titled $title"
    wid=$(xdotool search --onlyvisible --name "^$title" | head -1)
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || fail "could not focus the program"
    # The first frames: the picture stops being one colour (slow under a loaded software GL).
    local deadline=$((SECONDS + 90))
    until import -window "$wid" "$work/frame.png" 2>/dev/null &&
          above "$(convert "$work/frame.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)" 0.02; do
        [ $SECONDS -ge $deadline ] && fail "no frame drawn: the window stays one colour"
        sleep 0.5
    done
}

quit_program() {
    xdotool key Escape
    expect_exit 0 60
}

demo_tree_files=(bin/marrowlight bin/lighting.shd bin/preZ.shd Models/Corridor/Map.t3d Textures/stone34.dds
                 Textures/stone34Bump.dds Textures/floor_wood_3.dds Textures/floor_wood_4Bump.dds
                 Textures/Fonts/Future.dds Textures/Fonts/Future.font)
check_demo_tree() {  # check_demo_tree TREE
    for file in "${demo_tree_files[@]}"; do [ -s "$1/$file" ] || fail "no $file in $1"; done
    for file in LightMap.dds Noise.dds Benchmark.xls; do [ -e "$1/bin/$file" ] && fail "$file installed in $1/bin"; done
    true
}

# Installed, started through P/bin/marrowlight from another folder, its tree read-only: the caches
# and the benchmark log go to $XDG_CACHE_HOME/velmo/, and a second start reads them back.
case_demo() {
    local prefix=$work/prefix home=$work/home tree
    install_into "$prefix"
    tree=$prefix/lib/velmo/marrowlight
    [ -L "$prefix/bin/marrowlight" ] || fail "bin/marrowlight is not a link"
    [ "$(readlink -f "$prefix/bin/marrowlight")" == "$(readlink -f "$tree/bin/marrowlight")" ] || fail "bin/marrowlight points elsewhere"
    check_demo_tree "$tree"
    for tool in velmo-image velmo-level; do [ -x "$prefix/bin/$tool" ] || fail "no bin/$tool"; done
    "$prefix/bin/velmo-level" info "$tree/Models/Corridor/Map.t3d" >"$work/info.txt" || fail "velmo-level info failed"
    [ ${#runner[@]} -eq 0 ] && chmod -R a-w "$prefix"
    make_home "$home"
    local cache=$home/cache/velmo elsewhere=$home
    start_x

    start_program Marrowlight "$home" "$elsewhere" "$prefix/bin/marrowlight" "${runner[@]}"
    grep -q "Baking LightMap.dds" "$out" || fail "the first start did not bake"
    [ -s "$cache/LightMap.dds" ] || fail "no LightMap.dds in $cache"
    wait_until 30 test -s "$cache/Noise.dds" || fail "no Noise.dds in $cache"
    for file in LightMap.dds Noise.dds; do [ -e "$tree/bin/$file" ] && fail "$file written beside the read-only program"; done
    # F10 twice: the benchmark log, with the caches.
    xdotool key F10
    sleep 1
    xdotool key F10
    wait_until 10 grep -q "^Frames/s" "$cache/Benchmark.xls" || fail "no benchmark log in $cache"
    quit_program
    # Only whole files: nothing half-written or temporary is left beside them.
    [ "$(ls -A "$cache" | sort | tr '\n' ' ')" == "Benchmark.xls LightMap.dds Noise.dds " ] ||
        fail "unexpected files in the cache folder: $(ls -A "$cache")"
    velmo_image_info() { "$prefix/bin/velmo-image" info "$1" | tr '\n' ' '; }
    velmo_image_info "$cache/LightMap.dds" | grep -q "R8, width 128, height 128, depth 128, levels 1" || fail "LightMap.dds is not a 128 volume: $(velmo_image_info "$cache/LightMap.dds")"

    # The second start reads both caches: no bake, the files untouched.
    cp -p "$cache/LightMap.dds" "$cache/Noise.dds" "$work/"
    start_program Marrowlight "$home" "$elsewhere" "$prefix/bin/marrowlight" "${runner[@]}"
    quit_program
    grep -q "Baking" "$out" && fail "the second start baked again"
    for file in LightMap.dds Noise.dds; do cmp -s "$cache/$file" "$work/$file" || fail "$file was written again"; done
    rm -rf "$shared/cache" && mkdir -p "$shared/cache" && cp "$cache/LightMap.dds" "$cache/Noise.dds" "$shared/cache/"
}

# The Debian package: its files, its dependencies, and the demo started from the unpacked tree
# (writable: the caches stay beside the program there).
case_deb() {
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
        { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
    local deb; deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
    [ -n "$deb" ] || fail "no .deb made"
    dpkg-deb -I "$deb" >"$work/control.txt" || fail "dpkg-deb -I failed"
    local depends; depends=$(grep '^ Depends:' "$work/control.txt")
    for package in libx11-6 libxrandr2 libegl1 libgl1-mesa-dri libstdc++6; do
        grep -qw "$package" <<<"$depends" || fail "$package is not among the dependencies: $depends"
    done
    local root=$work/root
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
    [ -L "$root/usr/bin/marrowlight" ] || fail "no usr/bin/marrowlight link"
    check_demo_tree "$root/usr/lib/velmo/marrowlight"
    for file in usr/bin/velmo-image usr/bin/velmo-level usr/include/velmo/app/GlApp.h usr/include/velmo/platform/Platform.h \
                usr/lib/libvelmo_app.a usr/lib/libvelmo_platform.a usr/lib/cmake/Velmo/VelmoConfig.cmake \
                usr/lib/cmake/Velmo/VelmoTargets.cmake usr/lib/pkgconfig/velmo.pc usr/share/velmo/Textures/Fonts/Future.font; do
        [ -e "$root/$file" ] || fail "no $file in the package"
    done
    "$root/usr/bin/velmo-image" info "$root/usr/lib/velmo/marrowlight/Textures/stone34.dds" >/dev/null || fail "velmo-image does not run"

    local tree=$root/usr/lib/velmo/marrowlight
    [ -s "$shared/cache/LightMap.dds" ] || fail "no caches from the demo case in $shared/cache"
    cp "$shared/cache/LightMap.dds" "$shared/cache/Noise.dds" "$tree/bin/"
    make_home "$work/home"
    start_x
    start_program Marrowlight "$work/home" "$work/home" "$root/usr/bin/marrowlight"
    quit_program
    grep -q "Baking" "$out" && fail "the caches beside the program were not read"
    [ -e "$work/home/cache/velmo" ] && fail "a writable program folder used the user's cache folder"
    true
}

# An application of one's own on the installed framework: the example in examples/hello built with
# CMake (find_package) and with pkg-config, each started to its first frames and quit.
case_app() {
    local prefix=$work/prefix
    install_into "$prefix"
    # Every installed header compiles on its own include path alone.
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    local cflags; cflags=$(pkg-config --cflags velmo) || fail "pkg-config knows no velmo"
    (cd "$prefix/include/velmo" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') >"$work/all.cpp"
    g++ -std=c++20 -fsyntax-only $cflags "$work/all.cpp" 2>"$work/headers.log" || { cat "$work/headers.log" >&2; fail "the installed headers do not compile"; }

    cmake -S "$source_dir/examples/hello" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -Wno-dev >"$work/cmake.log" 2>&1 &&
        cmake --build "$work/cmake" -j "$jobs" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "the CMake build of the example failed"; }
    [ -s "$work/cmake/Textures/Fonts/Future.font" ] || fail "velmo_runtime_tree did not copy the font"

    # The level library on its own: its link interface and a program on it reach no display library.
    cmake -S "$source_dir/tests/install/level_only" -B "$work/level" -DCMAKE_PREFIX_PATH="$prefix" -Wno-dev \
        >"$work/level.log" 2>&1 && cmake --build "$work/level" -j "$jobs" >>"$work/level.log" 2>&1 ||
        { cat "$work/level.log" >&2; fail "the level-only program did not configure or build"; }
    if ldd "$work/level/level-only" | grep -Ei 'lib(GL|GLX|EGL|OpenGL|X11|Xrandr|wayland|xkbcommon|freetype)'; then
        fail "the level-only program links a display library"
    fi
    "$work/level/level-only" "$source_dir/tests/level/fixtures/Corridor1.t3d" | grep -qx 'triangles: 92' ||
        fail "the level-only program did not process the corridor"

    mkdir -p "$work/pc/bin"
    g++ -std=c++20 -o "$work/pc/bin/hello" "$source_dir/examples/hello/HelloApp.cpp" $(pkg-config --cflags --libs velmo) \
        2>"$work/pc.log" || { cat "$work/pc.log" >&2; fail "the pkg-config build of the example failed"; }
    cp -r "$(pkg-config --variable=datadir velmo)/Textures" "$work/pc/"

    make_home "$work/home"
    start_x
    local program
    for program in "$work/cmake/bin/hello" "$work/pc/bin/hello"; do
        start_program "Hello Velmo" "$work/home" "$work/home" "$program"
        # The clear colour fills the window, with the line of text over it.
        local background text
        background=$(convert "$work/frame.png" -format '%[fx:mean.b]' info:)
        text=$(convert "$work/frame.png" -crop 400x24+16+60 +repage -colorspace Gray -format '%[fx:maxima]' info:)
        above "$background" 0.3 || fail "$program: not the clear colour (blue $background)"
        above "$text" 0.7 || fail "$program: no text drawn (brightest $text)"
        quit_program
    done
}

"case_$case_name"
echo "PASS ($case_name)"
