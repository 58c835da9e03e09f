#!/bin/sh
# Starts PROGRAM ARGS... with SIGQUIT at its default and core files allowed, writing to a reader
# that waits, sends it SIGQUIT once it runs, and checks that it died of SIGQUIT and left no core
# file in its folder. The program runs in the foreground of a pipeline and the kill comes from
# the background: a command started with & from a shell without job control would ignore
# SIGQUIT, and then no program could leave a core file, so the check would prove nothing. If
# this script itself was started with SIGQUIT ignored, the program does not die of it, and the
# check fails. Prints one line; exits 0 when the program died of SIGQUIT and left no core.
# Usage: sigquit_core_check.sh PROGRAM [ARGS...]
set -u
# The program runs in a folder of its own: a path relative to here is made absolute first.
program=$1
shift
case $program in
  /*) ;;
  */*) program=$(pwd)/$program ;;
esac
work=$(mktemp -d)
mkdir "$work/run"
(
  cd "$work/run" || exit 1
  ulimit -c unlimited || exit 1
  (sleep 1; kill -QUIT "$(cat "$work/pid")") &
  { sh -c 'echo $$ > "$0"; exec "$@"' "$work/pid" "$program" "$@"; echo $? > "$work/status"; } |
    { sleep 3; cat > /dev/null; }
  wait
)
status=$(cat "$work/status" 2>/dev/null)
left=$(ls -A "$work/run" | tr '\n' ' ')
rm -rf "$work"
# A shell reports a death by signal N as status 128 + N; SIGQUIT is 3.
if [ "$status" = 131 ] && [ -z "$left" ]; then
  echo "SIGQUIT with ulimit -c unlimited: died of it, no core file"
  exit 0
fi
echo "SIGQUIT with ulimit -c unlimited: status ${status:-unknown} (131 is death by SIGQUIT), left: ${left:-nothing}"
exit 1
