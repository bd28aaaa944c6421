#!/usr/bin/env bash
# End-to-end tests of what a user installs: the demo installed with `cmake --install`, the Debian
# packages made by `cpack -G DEB`, and applications of one's own built against the installed
# framework. Every program runs on the x11 backend under its own Xvfb and openbox.
#   install_e2e.sh CASE BUILD-DIR SOURCE-DIR SHARED-DIR      CASE: demo | deb | app
# The demo case leaves the caches it made in SHARED-DIR/cache/, from which the deb case seeds the
# user's cache folder, so a whole run bakes the light volume once.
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

# Packages this run installed with apt, removed again however the run ends.
apt_installed=()
cleanup() {
    [ ${#apt_installed[@]} -gt 0 ] && DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 \
        remove "${apt_installed[@]}" >/dev/null 2>&1
    chmod -R u+w "$work" 2>/dev/null
    e2e_cleanup
}
trap cleanup EXIT

# A home for the program's user: desktop, settings and cache folders inside it.
make_home() {  # make_home DIR
    mkdir -p "$1/Desktop"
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
    wait_until 300 sh -c "xdotool search --onlyvisible --name '^$title' | grep -q . || ! kill -0 $app_pid" ||
        fail "no window titled $title"
    kill -0 "$app_pid" 2>/dev/null || fail "$program ended before it showed its window"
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

demo_tree_files=(bin/marrowlight bin/lighting.shd bin/preZ.shd bin/velmo-installed Models/Corridor/Map.t3d
                 Textures/stone34.dds Textures/stone34Bump.dds Textures/floor_wood_3.dds Textures/floor_wood_4Bump.dds
                 Textures/Fonts/Future.dds Textures/Fonts/Future.font)
check_demo_tree() {  # check_demo_tree TREE
    for file in "${demo_tree_files[@]}"; do [ -s "$1/$file" ] || fail "no $file in $1"; done
    for file in LightMap.dds Noise.dds Benchmark.xls; do [ -e "$1/bin/$file" ] && fail "$file installed in $1/bin"; done
    true
}

# Every file and folder under a tree with its size and time, to show that nothing was written there.
snapshot() {  # snapshot TREE OUT
    find "$1" -printf '%P %y %s %T@\n' | sort >"$2"
}
expect_unchanged() {  # expect_unchanged TREE SNAPSHOT WHAT
    snapshot "$1" "$work/after.txt"
    cmp -s "$2" "$work/after.txt" || fail "$3 wrote under $1: $(diff "$2" "$work/after.txt" | grep '^[<>]' | head -5 | tr '\n' ' ')"
}

# Installed and started through P/bin/marrowlight from another folder, by the user running the test
# (root in CI, who may write anywhere): the tree is recognised as installed, so the caches and the
# benchmark log go to $XDG_CACHE_HOME/velmo/ and nothing is written under the prefix; a second start
# reads them back.
case_demo() {
    local prefix=$work/prefix home=$work/home tree
    install_into "$prefix"
    tree=$prefix/lib/velmo/marrowlight
    [ -L "$prefix/bin/marrowlight" ] || fail "bin/marrowlight is not a link"
    [ "$(readlink -f "$prefix/bin/marrowlight")" == "$(readlink -f "$tree/bin/marrowlight")" ] || fail "bin/marrowlight points elsewhere"
    check_demo_tree "$tree"
    for tool in velmo-image velmo-level velmo-font-generator; do [ -x "$prefix/bin/$tool" ] || fail "no bin/$tool"; done
    for page in marrowlight velmo-image velmo-level velmo-font-generator; do
        [ -s "$prefix/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
    done
    "$prefix/bin/velmo-level" info "$tree/Models/Corridor/Map.t3d" >"$work/info.txt" || fail "velmo-level info failed"
    make_home "$home"
    local cache=$home/cache/velmo elsewhere=$home
    snapshot "$prefix" "$work/before.txt"
    start_x

    start_program Marrowlight "$home" "$elsewhere" "$prefix/bin/marrowlight"
    grep -q "Baking LightMap.dds" "$out" || fail "the first start did not bake"
    [ -s "$cache/LightMap.dds" ] || fail "no LightMap.dds in $cache"
    wait_until 30 test -s "$cache/Noise.dds" || fail "no Noise.dds in $cache"
    # F10 twice: the benchmark log, with the caches.
    xdotool key F10
    sleep 1
    xdotool key F10
    wait_until 10 grep -q "^Frames/s" "$cache/Benchmark.xls" || fail "no benchmark log in $cache"
    quit_program
    expect_unchanged "$prefix" "$work/before.txt" "the installed demo (run as $(id -un))"
    # Only whole files: nothing half-written or temporary is left beside them.
    [ "$(ls -A "$cache" | sort | tr '\n' ' ')" == "Benchmark.xls LightMap.dds Noise.dds " ] ||
        fail "unexpected files in the cache folder: $(ls -A "$cache")"
    velmo_image_info() { "$prefix/bin/velmo-image" info "$1" | tr '\n' ' '; }
    velmo_image_info "$cache/LightMap.dds" | grep -q "R8, width 128, height 128, depth 128, levels 1" || fail "LightMap.dds is not a 128 volume: $(velmo_image_info "$cache/LightMap.dds")"

    # The second start reads both caches: no bake, the files untouched.
    cp -p "$cache/LightMap.dds" "$cache/Noise.dds" "$work/"
    start_program Marrowlight "$home" "$elsewhere" "$prefix/bin/marrowlight"
    quit_program
    grep -q "Baking" "$out" && fail "the second start baked again"
    for file in LightMap.dds Noise.dds; do cmp -s "$cache/$file" "$work/$file" || fail "$file was written again"; done
    expect_unchanged "$prefix" "$work/before.txt" "the second start"
    rm -rf "$shared/cache" && mkdir -p "$shared/cache" && cp "$cache/LightMap.dds" "$cache/Noise.dds" "$shared/cache/"
}

# The three Debian packages: their fields, files and lintian's verdict; the demo started from the
# unpacked tree with the caches in the user's cache folder; and, as root, each installed with apt,
# the installed demo run (nothing written under /usr) and each removed again, leaving nothing.
deb_files_demo=(usr/bin/marrowlight usr/share/applications/marrowlight.desktop usr/share/icons/hicolor/48x48/apps/marrowlight.png
                usr/share/icons/hicolor/256x256/apps/marrowlight.png usr/share/man/man1/marrowlight.1.gz
                usr/share/doc/marrowlight/copyright usr/share/doc/marrowlight/changelog.Debian.gz)
deb_files_tools=(usr/bin/velmo-image usr/bin/velmo-level usr/bin/velmo-font-generator usr/share/man/man1/velmo-image.1.gz
                 usr/share/man/man1/velmo-level.1.gz usr/share/man/man1/velmo-font-generator.1.gz
                 usr/share/doc/velmo-tools/copyright usr/share/doc/velmo-tools/changelog.Debian.gz)
case_deb() {
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
        { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
    local multiarch; multiarch=$(find "$build/_CPack_Packages" "$work/pkg" -path '*/usr/lib/*/pkgconfig/velmo.pc' 2>/dev/null | head -1 | sed 's|.*/usr/lib/\([^/]*\)/pkgconfig/velmo.pc|\1|')
    [ -n "$multiarch" ] || fail "velmo.pc is not in a multiarch folder"
    local deb_files_dev=(usr/include/velmo/app/GlApp.h usr/include/velmo/platform/Platform.h usr/lib/$multiarch/libvelmo_app.a
                         usr/lib/$multiarch/libvelmo_platform.a usr/lib/$multiarch/cmake/Velmo/VelmoConfig.cmake
                         usr/lib/$multiarch/cmake/Velmo/VelmoTargets.cmake usr/lib/$multiarch/pkgconfig/velmo.pc
                         usr/share/velmo/Textures/Fonts/Future.font usr/share/doc/libvelmo-dev/copyright)
    local root=$work/root package deb
    declare -A debs
    for package in marrowlight velmo-tools libvelmo-dev; do
        deb=$(ls "$work"/pkg/${package}_*.deb 2>/dev/null | head -1)
        [ -n "$deb" ] || fail "no $package package made: $(ls "$work/pkg")"
        debs[$package]=$deb
        dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb failed"
    done
    # Dependencies: the demo's run-time libraries and drivers; what a program built on the static
    # libraries links, FreeType's development files among them where the wayland box uses it.
    expect_field() {  # expect_field PACKAGE FIELD WORD...
        local package=$1 field=$2; shift 2
        local value; value=$(dpkg-deb -f "${debs[$package]}" "$field")
        for word in "$@"; do grep -qw -- "$word" <<<"$value" || fail "$package: $word is not in $field: $value"; done
    }
    expect_field marrowlight Depends libx11-6 libxrandr2 libegl1 libgl1-mesa-dri libstdc++6
    expect_field velmo-tools Depends libc6 libstdc++6
    expect_field libvelmo-dev Depends libx11-dev libxrandr-dev libgl-dev libegl-dev
    grep -q "freetype2" "$root/usr/lib/$multiarch/pkgconfig/velmo.pc" && expect_field libvelmo-dev Depends libfreetype-dev
    expect_field libvelmo-dev Recommends cmake pkg-config
    for file in "${deb_files_demo[@]}" "${deb_files_tools[@]}" "${deb_files_dev[@]}"; do
        [ -e "$root/$file" ] || fail "no $file in the packages"
    done
    [ -L "$root/usr/bin/marrowlight" ] || fail "usr/bin/marrowlight is not a link"
    check_demo_tree "$root/usr/lib/velmo/marrowlight"
    for program in usr/lib/velmo/marrowlight/bin/marrowlight usr/bin/velmo-image usr/bin/velmo-level usr/bin/velmo-font-generator; do
        file "$root/$program" | grep -q ", stripped" || fail "$program is not stripped: $(file "$root/$program")"
    done
    "$root/usr/bin/velmo-image" info "$root/usr/lib/velmo/marrowlight/Textures/stone34.dds" >/dev/null || fail "velmo-image does not run"
    if command -v lintian >/dev/null; then
        for package in marrowlight velmo-tools libvelmo-dev; do
            lintian --tag-display-limit 0 "${debs[$package]}" >"$work/lintian.txt" 2>&1
            grep -E '^[EW]: ' "$work/lintian.txt" && fail "lintian finds errors or warnings in $package"
        done
    else
        echo "SKIP (lintian): lintian is not installed (scripts/setup.sh installs it where it can)"
    fi

    # The unpacked tree is an installed one: the caches are read from the user's cache folder.
    local tree=$root/usr/lib/velmo/marrowlight home=$work/home
    [ -s "$shared/cache/LightMap.dds" ] || fail "no caches from the demo case in $shared/cache"
    make_home "$home"
    mkdir -p "$home/cache/velmo" && cp "$shared/cache/LightMap.dds" "$shared/cache/Noise.dds" "$home/cache/velmo/"
    snapshot "$root" "$work/before.txt"
    start_x
    start_program Marrowlight "$home" "$home" "$root/usr/bin/marrowlight"
    quit_program
    grep -q "Baking" "$out" && fail "the caches in the user's cache folder were not read"
    expect_unchanged "$root" "$work/before.txt" "the unpacked demo"

    install_with_apt
}

# As root, where none of the packages is installed yet: apt installs all three, the installed demo
# runs as root and writes nothing under /usr, and apt-get remove of each leaves none of its files.
install_with_apt() {
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
        echo "SKIP (apt install and remove): needs root and apt-get"
        return
    fi
    # One test at a time on this machine installs these packages.
    exec 9>/tmp/velmo-install-test-apt.lock
    flock -w 600 9 || fail "no turn at the apt lock"
    local package
    for package in marrowlight velmo-tools libvelmo-dev; do
        if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            echo "SKIP (apt install and remove): $package is installed on this machine already; left alone"
            return
        fi
    done
    local apt=(apt-get -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends)
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "${debs[marrowlight]}" "${debs[velmo-tools]}" "${debs[libvelmo-dev]}" \
        >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install of the packages failed"; }
    apt_installed=(marrowlight velmo-tools libvelmo-dev)
    for package in marrowlight velmo-tools libvelmo-dev; do dpkg -L "$package" >"$work/files-$package.txt"; done
    snapshot /usr/lib/velmo "$work/usr-before.txt"
    /usr/bin/velmo-image --version | grep -q "^velmo-image (Velmo) " || fail "the installed velmo-image does not run"
    local home=$work/root-home
    make_home "$home"
    mkdir -p "$home/cache/velmo" && cp "$shared/cache/LightMap.dds" "$shared/cache/Noise.dds" "$home/cache/velmo/"
    start_program Marrowlight "$home" "$home" /usr/bin/marrowlight
    quit_program
    expect_unchanged /usr/lib/velmo "$work/usr-before.txt" "the demo installed by apt (run as root)"
    for package in marrowlight velmo-tools libvelmo-dev; do
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove "$package" >"$work/apt.log" 2>&1 ||
            { cat "$work/apt.log" >&2; fail "apt-get remove $package failed"; }
        local still=() p; for p in "${apt_installed[@]}"; do [ "$p" != "$package" ] && still+=("$p"); done
        apt_installed=("${still[@]}")
        grep -i "not empty\|warning" "$work/apt.log" && fail "apt-get remove $package left something"
        local left=()
        while read -r path; do
            [ -e "$path" ] || [ -L "$path" ] || continue
            [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue  # a folder other packages share
            left+=("$path")
        done <"$work/files-$package.txt"
        [ ${#left[@]} -eq 0 ] || fail "apt-get remove $package left ${left[*]}"
    done
    for folder in /usr/lib/velmo /usr/include/velmo /usr/share/velmo; do [ -e "$folder" ] && fail "$folder is left"; done
    true
}

# Applications of one's own on the installed framework: examples/hello as the README builds it, with
# CMake (find_package) and with pkg-config; programs that call into the renderer's inline
# functions (hello with renderer->selectShader(-1), examples/textured) in Debug, in Release and with
# the plain pkg-config line, whatever NDEBUG each has; and the programs started to their first
# frames. The textured example draws its picture with its own shader and changes its tint on T.
case_app() {
    local prefix=$work/prefix
    install_into "$prefix"
    # Every installed header compiles on its own include path alone.
    local pc; pc=$(find "$prefix" -name velmo.pc | head -1)
    [ -n "$pc" ] || fail "no velmo.pc installed"
    export PKG_CONFIG_PATH=$(dirname "$pc")
    local cflags; cflags=$(pkg-config --cflags velmo) || fail "pkg-config knows no velmo"
    (cd "$prefix/include/velmo" && find . -name '*.h' | sort | sed 's|^\./\(.*\)|#include "\1"|') >"$work/all.cpp"
    g++ -std=c++20 -fsyntax-only $cflags "$work/all.cpp" 2>"$work/headers.log" || { cat "$work/headers.log" >&2; fail "the installed headers do not compile"; }

    # hello with a call into the renderer's inline selection functions.
    cp -r "$source_dir/examples/hello" "$work/hello-renderer"
    sed -i 's|^\(\s*\)glClear(GL_COLOR_BUFFER_BIT \| GL_DEPTH_BUFFER_BIT);|&\n\1renderer->selectShader(-1);|' \
        "$work/hello-renderer/HelloApp.cpp"
    grep -q 'renderer->selectShader(-1);' "$work/hello-renderer/HelloApp.cpp" || fail "could not add the renderer call to hello"

    cmake_build() {  # cmake_build SOURCE BUILD [CMAKE ARGS...]
        local src=$1 dir=$2; shift 2
        cmake -S "$src" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -Wno-dev "$@" >"$work/cmake.log" 2>&1 &&
            cmake --build "$dir" -j "$jobs" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "the CMake build of $src ($*) failed"; }
    }
    pc_build() {  # pc_build SOURCE.cpp TREE NAME: the README's pkg-config line, and the font beside bin/
        mkdir -p "$2/bin"
        g++ -std=c++20 -o "$2/bin/$3" "$1" $(pkg-config --cflags --libs velmo) 2>"$work/pc.log" ||
            { cat "$work/pc.log" >&2; fail "the pkg-config build of $1 failed"; }
        cp -r "$(pkg-config --variable=datadir velmo)/Textures" "$2/"
    }
    cmake_build "$source_dir/examples/hello" "$work/cmake"
    [ -s "$work/cmake/Textures/Fonts/Future.font" ] || fail "velmo_runtime_tree did not copy the font"
    pc_build "$source_dir/examples/hello/HelloApp.cpp" "$work/pc" hello
    local type
    for type in Debug Release; do
        cmake_build "$work/hello-renderer" "$work/hello-renderer-$type" -DCMAKE_BUILD_TYPE=$type
        cmake_build "$source_dir/examples/textured" "$work/textured-$type" -DCMAKE_BUILD_TYPE=$type
        [ -s "$work/textured-$type/bin/textured.shd" ] || fail "the textured example's shader is not beside it"
    done
    pc_build "$work/hello-renderer/HelloApp.cpp" "$work/hello-renderer-pc" hello
    pc_build "$source_dir/examples/textured/TexturedApp.cpp" "$work/textured-pc" textured
    cp "$source_dir/examples/textured/textured.shd" "$work/textured-pc/bin/"

    # The level library on its own: its link interface and a program on it reach no display library.
    cmake -S "$source_dir/tests/install/level_only" -B "$work/level" -DCMAKE_PREFIX_PATH="$prefix" -Wno-dev \
        >"$work/level.log" 2>&1 && cmake --build "$work/level" -j "$jobs" >>"$work/level.log" 2>&1 ||
        { cat "$work/level.log" >&2; fail "the level-only program did not configure or build"; }
    if ldd "$work/level/level-only" | grep -Ei 'lib(GL|GLX|EGL|OpenGL|X11|Xrandr|wayland|xkbcommon|freetype)'; then
        fail "the level-only program links a display library"
    fi
    "$work/level/level-only" "$source_dir/tests/level/fixtures/Corridor1.t3d" | grep -qx 'triangles: 92' ||
        fail "the level-only program did not process the corridor"

    make_home "$work/home"
    start_x
    local program
    for program in "$work/cmake/bin/hello" "$work/pc/bin/hello" "$work/hello-renderer-Debug/bin/hello" \
                   "$work/hello-renderer-pc/bin/hello"; do
        start_program "Hello Velmo" "$work/home" "$work/home" "$program"
        # The clear colour fills the window, with the line of text over it.
        local background text
        background=$(convert "$work/frame.png" -format '%[fx:mean.b]' info:)
        text=$(convert "$work/frame.png" -crop 400x24+16+60 +repage -colorspace Gray -format '%[fx:maxima]' info:)
        above "$background" 0.3 || fail "$program: not the clear colour (blue $background)"
        above "$text" 0.7 || fail "$program: no text drawn (brightest $text)"
        quit_program
    done
    # The textured quad in its first tint (warm: more red than green), then T: the second (green).
    for program in "$work/textured-Release/bin/textured" "$work/textured-pc/bin/textured"; do
        start_program "Textured Velmo" "$work/home" "$work/home" "$program"
        local warm cool
        warm=$(convert "$work/frame.png" -format '%[fx:mean.r-mean.g]' info:)
        above "$warm" 0.002 || fail "$program: no warm quad drawn (red - green $warm)"
        xdotool key t
        sleep 1
        import -window "$wid" "$work/tinted.png" || fail "no picture of the window"
        cool=$(convert "$work/tinted.png" -format '%[fx:mean.g-mean.r]' info:)
        above "$cool" 0.002 || fail "$program: T did not change the tint (green - red $cool)"
        quit_program
    done
}

"case_$case_name"
echo "PASS ($case_name)"
