#!/bin/sh
# The registry as Windows' own tool sees it: values written through the platform interface are
# listed by "reg query" as REG_DWORD, and values "reg add" wrote are read back through it.
#   registry-check.sh WINE-RUN VELMO-REGISTRY-CHECK.EXE
run=$1
check=$2
key='SOFTWARE\VelmoRegistryCheck'
status=0
fail() { echo "FAIL: $*"; status=1; }

"$run" reg delete "HKCU\\$key" /f >/dev/null 2>&1
"$run" "$check" write "$key" || fail "write"

listing=$("$run" reg query "HKCU\\$key" 2>&1 | tr -d '\r')
echo "$listing"
for expected in 'ShowFPS REG_DWORD 0x1' 'MouseSensibility REG_DWORD 0x3b449ba6' 'KeyLeft REG_DWORD 0x25'; do
    echo "$listing" | tr -s ' \t' ' ' | grep -qx " $expected" || fail "reg query lists no \"$expected\""
done

"$run" reg add "HKCU\\$key" /v KeyBenchmark /t REG_DWORD /d 123 /f >/dev/null 2>&1 || fail "reg add"
"$run" reg add "HKCU\\$key" /v Screen /t REG_SZ /d one /f >/dev/null 2>&1 || fail "reg add"
got=$("$run" "$check" read "$key" keybenchmark | tr -d '\r')
[ "$got" = "KeyBenchmark=0x0000007b" ] || fail "read KeyBenchmark: $got"
got=$("$run" "$check" read "$key" Screen | tr -d '\r')
[ "$got" = "Screen: not a DWORD (type 1)" ] || fail "read Screen: $got"

"$run" reg delete "HKCU\\$key" /f >/dev/null 2>&1
[ $status -eq 0 ] && echo "registry check passed"
exit $status
