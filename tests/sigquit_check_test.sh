#!/bin/sh
# The SIGQUIT check must pass quorvel and fail a program that dumps core, so that a pass means
# something. Only where the kernel writes core files into the working folder.
# Usage: sigquit_check_test.sh CHECK QUORVEL
set -u
check=$1
quorvel=$2
pattern=$(cat /proc/sys/kernel/core_pattern 2>/dev/null || sysctl -n kern.corefile 2>/dev/null)
case $pattern in
  "" | "|"* | */*) echo "core files do not go to the working folder ($pattern): skipped"; exit 0 ;;
esac
[ "$(ulimit -H -c)" = unlimited ] || { echo "the hard core limit is not unlimited: skipped"; exit 0; }
failed=0
sh "$check" "$quorvel" 3000000 || failed=1
if sh "$check" sleep 10 2>/dev/null; then
  echo "the check passed sleep, which dumps core on SIGQUIT"
  failed=1
else
  echo "the check fails a program that dumps core, as it must"
fi
exit "$failed"
