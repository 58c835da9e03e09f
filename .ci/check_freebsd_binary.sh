#!/usr/bin/env bash
# Checks a cross-built FreeBSD quorvel: the right ELF for its target, the ARM ABI tags, the link
# the build chose (static, or dynamic against the base system's libraries only), and a release
# that agrees with what the binary needs: the triple and CMAKE_SYSTEM_VERSION of the build must
# name the FreeBSD major release whose start files the binary carries (its ABI tag), since those
# import symbols (__libc_start1@FBSD_1.7, say) that earlier releases lack.
# Usage: check_freebsd_binary.sh BUILD_DIR i386|armv7
set -uo pipefail
build=$1
target=$2
binary=$build/quorvel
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

# The release: the ABI tag's __FreeBSD_version (1400507 is 14.0-STABLE) against what the build
# declares.
osrel=$(sed -n 's/.*for FreeBSD [0-9.]* (\([0-9]*\)).*/\1/p' <<<"$description")
[ -n "$osrel" ] || fail "no FreeBSD ABI tag in '$description'"
needs=$((${osrel:-0} / 100000))
declared=$(sed -n 's/^set(CMAKE_SYSTEM_VERSION "\{0,1\}\([0-9]*\).*/\1/p' "$build"/CMakeFiles/*/CMakeSystem.cmake)
[ "$declared" = "$needs" ] ||
  fail "needs FreeBSD $needs (ABI tag $osrel), but CMAKE_SYSTEM_VERSION declares ${declared:-nothing}"
triples=$(grep -o -E -- '--target=[a-z0-9_.-]+' "$build/compile_commands.json" | sort -u)
for triple in $triples; do
  [[ $triple == *"-freebsd$needs."* ]] || fail "compiled for $triple, not for FreeBSD $needs"
done

static=$(sed -n 's/^QUORVEL_STATIC:BOOL=//p' "$build/CMakeCache.txt")
needed=$(readelf -d "$binary" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$static" = ON ]; then
  [[ $description == *"statically linked"* ]] || fail "a static build, but file says '$description'"
  [ -z "$needed" ] || fail "a static build that needs $(echo $needed)"
else
  allowed=" libc.so.7 libthr.so.3 libm.so.5 libc++.so.1 libcxxrt.so.1 libgcc_s.so.1 "
  for library in $needed; do
    [[ $allowed == *" $library "* ]] || fail "needs $library, which is not in FreeBSD's base system"
  done
  versions=$(readelf -V "$binary" | grep -o -E 'FBSD_[0-9]+\.[0-9]+' | sort -u)
  for version in $versions; do
    minor=${version#FBSD_1.}
    if [[ $version != FBSD_1.* ]] || [ "$minor" -gt 7 ]; then
      fail "needs symbol version $version, newer than FreeBSD 14's FBSD_1.7"
    fi
  done
fi

[ "$failed" = 0 ] && echo "$binary: FreeBSD $needs/$target ($osrel), $([ "$static" = ON ] &&
  echo static || echo "dynamic: $(echo $needed)"), triples: $(echo ${triples//--target=/})"
exit "$failed"
