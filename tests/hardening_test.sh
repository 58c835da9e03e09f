#!/bin/sh
# Reads a built quorvel binary and checks that it carries the hardening its target must show:
# a position-independent executable where the table below says so, RELRO and immediate binding,
# stack canaries in our own code, and a stack that cannot be executed.
# Usage: hardening_test.sh READELF OBJDUMP BINARY TARGET
set -eu
readelf=$1
objdump=$2
binary=$3
target=$4
failed=0
fail() { echo "$binary: $1"; failed=1; }

# What each target must be, whatever the build decided: a target that stops being PIE fails.
# Debian's armhf glibc has no rcrt1.o for a static PIE; FreeBSD has no static PIE at all, so its
# 32-bit targets are static and its 64-bit ones dynamic PIEs. The 64-bit FreeBSD rows have not
# been run on FreeBSD itself yet.
case $target in
  Linux-x86_64 | Linux-i686) pie=ON ;;
  FreeBSD-amd64 | FreeBSD-x86_64 | FreeBSD-aarch64 | FreeBSD-arm64) pie=ON ;;
  Linux-armv7-a | FreeBSD-i386 | FreeBSD-armv7) pie=OFF ;;
  *) echo "$binary: no hardening expectations for target $target"; exit 1 ;;
esac

type=$("$readelf" -h "$binary" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
if [ "$pie" = ON ]; then
  [ "$type" = DYN ] || fail "ELF type $type, expected DYN (position-independent)"
else
  [ "$type" = EXEC ] || fail "ELF type $type, expected EXEC"
fi

segments=$("$readelf" -W -l "$binary")
printf '%s\n' "$segments" | grep -q GNU_RELRO || fail "no GNU_RELRO segment"
stack=$(printf '%s\n' "$segments" | grep GNU_STACK || true)
[ -n "$stack" ] || fail "no GNU_STACK segment, so the stack may be executable"
case "$stack" in *RWE*) fail "executable stack: $stack" ;; esac

# A static non-PIE binary has no dynamic section, and so nothing that could be bound lazily.
if "$readelf" -W -d "$binary" | grep -q 'Dynamic section'; then
  "$readelf" -W -d "$binary" | grep -E -q '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
    fail "dynamic section without BIND_NOW"
elif [ "$type" = DYN ]; then
  fail "position-independent but no dynamic section"
fi

# The C library brings __stack_chk_fail along in any static binary; what matters is that our own
# functions check their canaries. writeFully keeps an array on its stack, so it must.
body=$("$objdump" -d --no-show-raw-insn "$binary" |
  awk '/^[0-9a-f]+ <_Z10writeFully[^>]*>:$/ {on = 1; next} on && /^$/ {exit} on {print}')
[ -n "$body" ] || fail "writeFully not found in the disassembly"
printf '%s\n' "$body" | grep -q '__stack_chk_fail' || fail "writeFully checks no stack canary"

[ "$failed" = 0 ] && echo "$binary: hardened as expected for $target (PIE $pie)"
exit "$failed"
