#!/usr/bin/env bash
# Installs, from Debian's archive, every package the build, the tests and the demo need.
# Checks each with dpkg first, so a machine that has them all costs one dpkg call and no network.
set -euo pipefail

packages=(
  cmake g++ make libgtest-dev libgmock-dev
  clang libclang-rt-14-dev          # sanitizer and fuzz builds
  libx11-dev libxrandr-dev libgl-dev libegl-dev
  libgl1-mesa-dri libegl-mesa0       # Mesa llvmpipe: real GL for the tests and the demo
  xvfb xdotool xclip openbox wmctrl  # end-to-end tests
  x11-utils x11-xkb-utils python3    # xprop, xwininfo, setxkbmap, an XKB group lock in the e2e tests
  imagemagick netpbm                 # screenshot comparison in the end-to-end tests
  libfreetype-dev fonts-dejavu-core  # the font rasteriser of the asset generator
  libstb-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# A stale package index makes installs fail with 404s; refresh it once, quietly.
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
