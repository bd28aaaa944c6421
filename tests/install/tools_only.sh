#!/usr/bin/env bash
# The command-line tools from a configure of only what they need (-DVELMO_TOOLS_ONLY=ON): the
# configure looks for no GL, X11 or Wayland library, the build compiles nothing of platform/,
# render/ or above, and velmo-level links no display library and reads the corridor as the full
# build's does.
#   tools_only.sh SOURCE-DIR WORK-DIR FULL-BUILD-VELMO-LEVEL
set -uo pipefail
source_dir=$1
work=$2
full_tool=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
cmake -S "$source_dir" -B "$work" -Wno-dev -DVELMO_TOOLS_ONLY=ON >"$work.log" 2>&1 || { cat "$work.log" >&2; fail "configure"; }
if grep -Eq '^(OPENGL|OpenGL|X11|WAYLAND|EGL)[A-Za-z0-9_]*:' "$work/CMakeCache.txt"; then
    grep -E '^(OPENGL|OpenGL|X11|WAYLAND|EGL)' "$work/CMakeCache.txt" >&2
    fail "the tools-only configure looked for a display library"
fi
cmake --build "$work" -j "$(nproc 2>/dev/null || echo 2)" >>"$work.log" 2>&1 || { cat "$work.log" >&2; fail "build"; }
if grep -E 'Building CXX object (platform|render|gui|app|leveldraw|demo)/' "$work.log"; then
    fail "the tools-only build compiled display code"
fi
tool=$work/stage/bin/velmo-level
if ldd "$tool" | grep -Ei 'lib(GL|GLX|EGL|OpenGL|X11|Xrandr|wayland|xkbcommon|freetype)'; then
    fail "velmo-level links a display library"
fi
map=$source_dir/tests/level/fixtures/Corridor1.t3d
diff <("$tool" info "$map") <("$full_tool" info "$map") || fail "velmo-level info differs from the full build's"
echo "PASS (tools only: $(grep -c 'Building CXX' "$work.log") files compiled)"
