#!/usr/bin/env bash
# Checks a cross-built FreeBSD quorvel: the right ELF for its target, the ARM ABI tags, only the
# base system's libraries, and no symbol version newer than FreeBSD 13's libc has (FBSD_1.7).
# Usage: check_freebsd_binary.sh BINARY i386|armv7
set -uo pipefail
binary=$1
target=$2
failed=0
fail() { echo "check failed for $binary: $1"; failed=1; }

description=$(file -b "$binary")
case $target in
  i386) wanted="Intel 80386" ;;
  armv7) wanted="ARM, EABI5" ;;
  *) fail "unknown target $target"; exit 1 ;;
esac
for part in "ELF 32-bit LSB" "$wanted" "(FreeBSD)"; do
  [[ $description == *"$part"* ]] || fail "file says '$description', lacking '$part'"
done

if [ "$target" = armv7 ]; then
  attributes=$(readelf -A "$binary")
  for tag in "Tag_ABI_VFP_args: VFP registers" "Tag_CPU_arch: v7"; do
    grep -q -F "$tag" <<<"$attributes" || fail "readelf -A lacks '$tag'"
  done
fi

allowed=" libc.so.7 libthr.so.3 libm.so.5 libc++.so.1 libcxxrt.so.1 libgcc_s.so.1 "
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $needed; do
  [[ $allowed == *" $library "* ]] || fail "needs $library, which is not in FreeBSD's base system"
done

versions=$(readelf -V "$binary" | grep -o -E 'FBSD_[0-9]+\.[0-9]+' | sort -u)
for version in $versions; do
  minor=${version#FBSD_1.}
  if [[ $version != FBSD_1.* ]] || [ "$minor" -gt 7 ]; then
    fail "needs symbol version $version, newer than FreeBSD 13's FBSD_1.7"
  fi
done

[ "$failed" = 0 ] && echo "$binary: FreeBSD/$target, libraries: $(echo $needed), versions: $(echo $versions)"
exit "$failed"
