#!/bin/sh
# Code for one system stays where the other system's compiler never sees it: a C++ file of the
# tests that both systems build (any but NAME_linux*, NAME_freebsd*) names neither system in an
# #if and uses none of Linux's own names, outside its string literals and comments. A test of
# one system goes in NAME_linux_test.cpp or NAME_freebsd_test.cpp, which only that system builds.
# Usage: one_system_check.sh TESTS_DIR
set -u
dir=$1
found=0
for file in "$dir"/*.cpp "$dir"/*.h; do
  case ${file##*/} in *_linux_test.cpp | *_freebsd_test.cpp | *_linux.cpp | *_freebsd.cpp | \
    *_linux.h | *_freebsd.h) continue ;; esac
  # String literals and // comments dropped, so that a reply that names prctl is no hit.
  hits=$(sed -e 's/"\([^"\\]\|\\.\)*"//g' -e 's|//.*||' "$file" |
    grep -nE '__linux__|__FreeBSD__|\<SECCOMP_|\<SYS_[a-z]|\<prctl\>|<linux/|\<PR_[A-Z]')
  if [ -n "$hits" ]; then
    echo "${file##*/} builds on both systems but holds one system's code:"
    echo "$hits" | sed 's/^/  line /'
    found=1
  fi
done
[ "$found" = 0 ] && echo "no shared test file holds one system's code"
exit "$found"
