#!/bin/sh
# What HACKING says of valgrind: it passes the program's prctl(PR_SET_SECCOMP) through, so the
# allow-list then binds valgrind's own calls, and a confining build dies by SIGSYS ("Bad system
# call") under it, with nothing on standard output.
# Usage: valgrind_test.sh VALGRIND QUORVEL
set -u
out=$("$1" -q "$2" 16 2>/dev/null)
status=$?
if [ "$status" -ne $((128 + 31)) ] || [ -n "$out" ]; then
  echo "under valgrind: status $status (SIGSYS would be $((128 + 31))), output '$out'"; exit 1
fi
echo "a confining build dies by SIGSYS under valgrind"
