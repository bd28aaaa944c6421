#!/bin/sh
# The demo's two caches come out byte for byte the same from the Windows build under Wine as from
# the native build: the light-visibility volume baked by velmo-level bake and the noise volume of
# velmo-image noise (the code behind LightMap.dds and Noise.dds), and the caches in
# the two runtime trees where both have them.
#   caches-wine.sh WINE-RUN WINDOWS-BIN NATIVE-BIN MAP.t3d
run=$1
windows=$2
native=$3
map=$4
work=$(mktemp -d /tmp/velmo-wine-caches.XXXXXX)
status=0
fail() { echo "FAIL: $*"; status=1; }
same() {  # same WHAT FILE1 FILE2
    a=$(sha256sum <"$2" | cut -d' ' -f1)
    b=$(sha256sum <"$3" | cut -d' ' -f1)
    echo "$1: Linux $a, Windows $b"
    [ "$a" = "$b" ] || fail "$1 differs between the builds"
}

"$native/velmo-level" bake "$map" "$work/linux-light.dds" 2>/dev/null || fail "native velmo-level bake"
"$run" "$windows/velmo-level.exe" bake "$map" "$work/windows-light.dds" 2>/dev/null || fail "velmo-level.exe bake"
same "light-visibility volume" "$work/linux-light.dds" "$work/windows-light.dds"
"$native/velmo-image" noise "$work/linux-noise.dds" || fail "native velmo-image noise"
"$run" "$windows/velmo-image.exe" noise "$work/windows-noise.dds" || fail "velmo-image.exe noise"
same "noise volume" "$work/linux-noise.dds" "$work/windows-noise.dds"
for cache in LightMap.dds Noise.dds; do
    [ -f "$native/$cache" ] && [ -f "$windows/$cache" ] && same "$cache of the runtime trees" "$native/$cache" "$windows/$cache"
done
rm -rf "$work"
[ $status -eq 0 ] && echo "caches identical"
exit $status
