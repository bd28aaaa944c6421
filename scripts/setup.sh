#!/usr/bin/env bash
# Installs, from Debian's archive, every package the build, the tests and the demo need.
# Checks each with dpkg first, so a machine that has them all costs one dpkg call and no network.
set -euo pipefail

packages=(
  cmake g++ make libgtest-dev libgmock-dev
  pkg-config                        # the install tests build the example with pkg-config too
  clang libclang-rt-14-dev          # sanitizer and fuzz builds
  libx11-dev libxrandr-dev libgl-dev libegl-dev
  libgles-dev                       # the OpenGL ES 3 headers of the ES renderer
  libgl1-mesa-dri libegl-mesa0       # Mesa llvmpipe: real GL for the tests and the demo
  xvfb xdotool xclip openbox wmctrl  # end-to-end tests
  x11-utils x11-xkb-utils python3    # xprop, xwininfo, setxkbmap, an XKB group lock in the e2e tests
  imagemagick netpbm                 # screenshot comparison in the end-to-end tests
  libfreetype-dev fonts-dejavu-core  # the font rasteriser of the asset generator
  libstb-dev
  libembree-dev                      # the reference ray caster of the bake benchmark (benchmark only)
)

# The Windows cross build of test.sh (build-win64/): mingw-w64 with posix threads, and Wine to run
# what it builds. Optional: where they can't be installed, test.sh skips that build with one line.
windows_packages=(g++-mingw-w64-x86-64 wine64 wine xauth)  # xauth: xvfb-run needs it, xvfb only recommends it

# The wayland backend (libwayland with wayland-egl and wayland-cursor, the protocol files and their
# scanner, xkbcommon) and its end-to-end tests (weston inside Xvfb, wl-clipboard). Optional: without
# them the build has the x11 and headless backends only and the wayland tests are skipped.
wayland_packages=(libwayland-dev wayland-protocols libwayland-bin libxkbcommon-dev pkg-config weston wl-clipboard)

# The web build and its tests (build-web/, the page in headless Chromium): Debian's Emscripten,
# the acorn parser its optimiser needs, and Chromium; puppeteer-core comes from npm (below).
# Optional: where they can't be installed, test.sh skips the web stage with one line.
web_packages=(emscripten node-acorn chromium)
command -v npm >/dev/null || web_packages+=(npm)

# The packages' check in the install tests (lintian). Optional: without it that check is skipped
# with one line.
package_test_packages=(lintian)

missing_of() {  # prints the packages of the arguments that are not installed
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_windows < <(missing_of "${windows_packages[@]}")
mapfile -t missing_wayland < <(missing_of "${wayland_packages[@]}")
mapfile -t missing_web < <(missing_of "${web_packages[@]}")
mapfile -t missing_package_test < <(missing_of "${package_test_packages[@]}")

# The web tests' DevTools client, puppeteer-core, at the versions of the committed lock file.
web_node_modules() {
  local dir; dir="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
  [ -d "$dir/node_modules/puppeteer-core" ] && return 0
  command -v npm >/dev/null || return 0
  echo "setup: installing the web tests' npm packages (tests/web/package-lock.json)" >&2
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
    echo "setup: couldn't install puppeteer-core; the web tests will be skipped" >&2
}

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_windows[@]} -eq 0 ] && [ ${#missing_wayland[@]} -eq 0 ] &&
   [ ${#missing_web[@]} -eq 0 ] && [ ${#missing_package_test[@]} -eq 0 ]; then
  web_node_modules
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# A stale package index makes installs fail with 404s; refresh it once, quietly.
$sudo apt-get update -qq >/dev/null
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_windows[@]} -gt 0 ]; then
  echo "setup: installing ${missing_windows[*]} (Windows cross build)" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing_windows[@]}" >/dev/null ||
    echo "setup: couldn't install ${missing_windows[*]}; the Windows cross build will be skipped" >&2
fi
if [ ${#missing_wayland[@]} -gt 0 ]; then
  echo "setup: installing ${missing_wayland[*]} (wayland backend and its tests)" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing_wayland[@]}" >/dev/null ||
    echo "setup: couldn't install ${missing_wayland[*]}; the wayland backend or its tests will be skipped" >&2
fi
if [ ${#missing_web[@]} -gt 0 ]; then
  echo "setup: installing ${missing_web[*]} (web build and its tests)" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing_web[@]}" >/dev/null ||
    echo "setup: couldn't install ${missing_web[*]}; the web build and its tests will be skipped" >&2
fi
if [ ${#missing_package_test[@]} -gt 0 ]; then
  echo "setup: installing ${missing_package_test[*]} (the packages' check)" >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing_package_test[@]}" >/dev/null ||
    echo "setup: couldn't install ${missing_package_test[*]}; the install tests will skip lintian" >&2
fi
web_node_modules
