#!/bin/sh
# quorvel reads no environment variable: none of its own code refers to the C library's ways
# into the environment (getenv, secure_getenv, environ and the like), and its replies, byte for
# byte and with their statuses, are the same with no environment at all and with a poisoned one
# (a locale, a time zone, malloc's and POSIX's switches, names of its own, 400 kB of variables)
# as with the caller's.
# Usage: environment_test.sh NM QUORVEL OBJECT_OR_ARCHIVE...
set -eu
nm=$1
quorvel=$2
shift 2

refs=$(for object in "$@"; do "$nm" -u "$object"; done | awk '{ print $NF }' |
  grep -E '^_*(getenv|secure_getenv|environ|setenv|unsetenv|putenv|clearenv)(@.*)?$' | sort -u) || true
if [ -n "$refs" ]; then
  echo "quorvel's own code refers to the environment: $(echo $refs)"; exit 1
fi

all_but_a=bcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
big=$(head -c 100000 /dev/zero | tr '\0' x)  # within a variable's own limit, 128 KiB
reply() {  # reply ENV... -- ARGUMENTS...: what quorvel writes on both streams, and its status
  status=0
  out=$("$@" 2>&1) || status=$?
  printf '%s\n%s\n' "$out" "$status"
}
failed=0
for arguments in "" "-h" "-v" "abc" "0" "16 -S" "16 -s -r=$all_but_a" "5 -s -r=a$all_but_a"; do
  # shellcheck disable=SC2086 # the arguments are split on purpose
  ours=$(reply "$quorvel" $arguments)
  # shellcheck disable=SC2086
  none=$(reply env -i "$quorvel" $arguments)
  # shellcheck disable=SC2086
  poisoned=$(reply env LANG=tr_TR.UTF-8 LC_ALL=tr_TR.UTF-8 TZ=Pacific/Kiritimati \
    POSIXLY_CORRECT=1 MALLOC_PERTURB_=165 MALLOC_CHECK_=3 QUORVEL_LENGTH=5 QUORVEL=-s \
    HOME=/nonexistent PATH=/nonexistent A="$big" B="$big" C="$big" D="$big" "$quorvel" $arguments)
  if [ "$none" != "$ours" ] || [ "$poisoned" != "$ours" ]; then
    echo "quorvel $arguments: '$ours' with the caller's environment, '$none' with none," \
      "'$poisoned' with a poisoned one"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "no environment read: $# objects, 8 command lines in three environments"
exit "$failed"
