#!/usr/bin/env bash
# Boots the FreeBSD images and runs tests/freebsd_guest_checks.sh against the cross-built
# binaries in each, on 1, 2 and 4 virtual processors, all six at once. The statistics and the
# slow one-byte reader run once per image, on 2 processors; the rest runs everywhere.
# Usage: freebsd_vm.sh FREEBSD_DIR   (the folder with run-in-vm.sh and the images)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
images=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# boot TARGET SMP SCRIPT PROGRAM: runs the checks in one VM. A guest kernel that fails before it
# reaches the checks (a panic while it starts its processors, seen now and then under TCG) is a
# fault of the boot, not of quorvel: that boot alone is tried again, twice at most. Whatever
# happens once the checks have begun counts as it is.
boot() {
  local target=$1 smp=$2 script=$3 program=$4 console="$work/$1-$2.console" try status
  for try in 1 2 3; do
    QVM_ARCH=$target QVM_SMP=$smp QVM_MEM=768 QVM_TIMEOUT=2400 QVM_LOG=$console \
      "$images/run-in-vm.sh" "$images/vm-$target.img.xz" "$program" "$script"
    status=$?
    if [ "$status" != 125 ] || grep -q '@@QVM-BEGIN@@' "$console" 2>/dev/null; then
      return "$status"
    fi
    echo "FreeBSD/$target on $smp processors: the guest failed before the checks began (boot $try)"
  done
  return "$status"
}

pids=()
names=()
for target in i386 armv7; do
  program="$work/program-$target"
  mkdir -p "$program"
  cp "build/freebsd-$target/quorvel" "build/freebsd-$target/tests/quorvel_tests" \
    tests/freebsd_guest_checks.sh "$program/"
  for smp in 1 2 4; do
    filter='*'
    [ "$smp" = 2 ] || filter='-Statistics*:Pools/Statistics*:Process.SlowReader*'
    script="$work/run-$target-$smp.sh"
    printf 'sh /mnt/freebsd_guest_checks.sh %s\n' "'$filter'" > "$script"
    boot "$target" "$smp" "$script" "$program" > "$work/$target-$smp.log" 2>&1 &
    pids+=("$!")
    names+=("$target-$smp")
  done
done

failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"
  status=$?
  echo "=== FreeBSD/${names[$i]/-/ on } processors: status $status"
  grep -v '^pid [0-9]* (quorvel).*exited on signal' "$work/${names[$i]}.log"
  [ "$status" = 0 ] || failed=1
done
exit "$failed"
