#!/bin/sh
# Runs on a FreeBSD machine, from the folder that holds quorvel and quorvel_tests beside it
# (a native build's, or a cross build's, copied there): the GoogleTest suites (their process
# tests run this quorvel through the same table of command lines and replies as on Linux), then
# what only the base system's tools show.
# Ends with one summary line and a non-zero status when anything failed.
# Usage: sh freebsd_guest_checks.sh [gtest filter]
cd "$(dirname "$0")" || exit 1
here=$(pwd)
filter=${1:-*}
passed=0
failed=0
check() {  # check NAME STATUS: counts and reports one result
  if [ "$2" = 0 ]; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
  fi
}

ncpu=$(sysctl -n hw.ncpu)
echo "guest: $(uname -srm), $ncpu processors"
echo "quorvel 16: $(./quorvel 16)"
echo "quorvel -h:"
./quorvel -h

./quorvel_tests --gtest_filter="$filter" --gtest_brief=1 > /tmp/gtest.out 2>&1
status=$?
grep -v '^pid [0-9]* (quorvel).*exited on signal' /tmp/gtest.out | tail -n 30
check "GoogleTest suites ($(grep -E '^\[  PASSED  \]' /tmp/gtest.out))" "$status"

# The pools, by the bytes of one long password.
full='a-zA-Z0-9`~!@#$%^&*()_+[\]\\{}|;'"'"':,./<>?'
for length in 1 15 16 17 32 100000; do
  out=$(./quorvel "$length")
  [ ${#out} -eq "$length" ] && [ -z "$(printf '%s' "$out" | tr -d "$full")" ]
  check "quorvel $length: $length characters of the full pool" $?
done
out=$(./quorvel 100000 -s)
[ ${#out} -eq 100000 ] && [ -z "$(printf '%s' "$out" | tr -d 'a-zA-Z0-9')" ]
check "quorvel 100000 -s: letters and digits only" $?

# Threads of a quorvel that is still writing to a reader that waits: the main thread and one
# worker per processor it may use.
threads_of() {  # threads_of [cpuset options]: the thread count procstat -t shows
  rm -f /tmp/quorvel.pid
  "$@" sh -c 'echo $$ > /tmp/quorvel.pid; exec ./quorvel 3000000' | { sleep 4; cat > /dev/null; } &
  sleep 2
  procstat -t "$(cat /tmp/quorvel.pid)" | awk 'NR > 1' | wc -l | tr -d ' '
  wait
}
n=$(threads_of cpuset -l 0)
[ "$n" -eq 2 ]
check "cpuset -l 0: $n threads, the main thread and one worker" $?
n=$(threads_of env)
[ "$n" -eq $((ncpu + 1)) ]
check "all $ncpu processors: $n threads, one worker each" $?

# Once started, quorvel is in capability mode (ps(1) shows C in its state), standard output
# may only be written and waited on (procstat -C: wr and ev, no rd), and a descriptor its parent
# left open (3 here) is closed. The GoogleTest suite adds an open(2) refused with ECAPMODE, a
# mapping of an inherited descriptor that fails, and full non-blocking pipes that complete.
rm -f /tmp/quorvel.pid
sh -c 'echo $$ > /tmp/quorvel.pid; exec ./quorvel 3000000 3</etc/passwd' |
  { sleep 3; cat > /dev/null; } &
sleep 1
pid=$(cat /tmp/quorvel.pid)
state=$(ps -o state= -p "$pid")
stdout_rights=$(procstat -C -f "$pid" | awk '$3 == "1"')
inherited=$(procstat -f "$pid" | awk '$3 == "3"')
wait
case "$state" in *C*) true ;; *) false ;; esac
check "capability mode: state $state" $?
echo "$stdout_rights" | grep -qw wr && echo "$stdout_rights" | grep -qw ev &&
  ! echo "$stdout_rights" | grep -qw rd
check "standard output limited to writing and events: $stdout_rights" $?
[ -z "$inherited" ]
check "an inherited descriptor 3 is closed: '$inherited'" $?

# A closed standard output is a failure, reported on standard error with the write's own status.
err=$(./quorvel 16 2>&1 >&-)
status=$?
[ "$status" -eq 6 ] && [ "$err" = "Error writing to standard output!" ]
check "closed standard output: status $status, '$err'" $?

# SIGQUIT with core files allowed kills quorvel and leaves no core file behind.
result=$(sh ./sigquit_core_check.sh "$here/quorvel" 3000000 2>&1)
check "$result" $?

echo "freebsd checks on $ncpu processors: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
