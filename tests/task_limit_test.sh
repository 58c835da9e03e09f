#!/bin/sh
# A control group's task limit (systemd's TasksMax=, a container's pids limit) refuses quorvel's
# worker threads with EAGAIN, which quorvel gives as the want of memory: status 3 and its
# message, nothing on standard output. Needs a cgroup v1 pids hierarchy it may write (root);
# skipped (77) elsewhere.
# Usage: task_limit_test.sh QUORVEL
set -u
quorvel=$1
hierarchy=/sys/fs/cgroup/pids
[ -w "$hierarchy" ] || { echo "skipped: no cgroup pids hierarchy to write here"; exit 77; }
group=$hierarchy/quorvel-task-limit-$$
mkdir "$group" || { echo "skipped: cannot make a control group here"; exit 77; }
trap 'rmdir "$group" 2>/dev/null' EXIT
echo 1 >"$group/pids.max"
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"; rmdir "$group" 2>/dev/null' EXIT
# The shell joins the group and becomes quorvel: its one task is all the limit allows.
sh -c 'echo $$ >"$1/cgroup.procs" && exec "$2" 1000' sh "$group" "$quorvel" >"$out" 2>"$err"
status=$?
expected="Not enough memory for a password of 1000 characters!"
fail=0
[ "$status" = 3 ] || { echo "status $status, not 3"; fail=1; }
[ ! -s "$out" ] || { echo "standard output not empty: $(head -c 80 "$out")"; fail=1; }
[ "$(cat "$err")" = "$expected" ] || { echo "standard error: $(cat "$err")"; fail=1; }
[ "$fail" = 0 ] && echo "a task limit of one gave status 3 and the memory message"
exit "$fail"
